// Box-filter resampling, orientation and the fitting rule of thumbnails.
#include <algorithm>
#include <cmath>

#include "inspect/image.h"

namespace sorvane::inspect::image {
namespace {

// The overlap of source cell [i, i+1) with the interval [a, b).
double overlap(uint32_t i, double a, double b) { return std::min(b, i + 1.0) - std::max(a, static_cast<double>(i)); }

uint32_t round_half_up(double v) { return static_cast<uint32_t>(std::floor(v + 0.5)); }

}  // namespace

// The smaller ratio wins so both sides fit, and a factor above 1 enlarges. 4000×3000 into 1280
// gives 0.32, so 1280×960; 12000×3 gives a height of 0.32, which rounds to 0 and is raised to 1.
// Both source sides must be nonzero because they are divisors.
Size fit_in_square(Size source, uint32_t side) {
  const double factor = std::min(static_cast<double>(side) / source.width, static_cast<double>(side) / source.height);
  return Size{std::max(1u, round_half_up(source.width * factor)), std::max(1u, round_half_up(source.height * factor))};
}

// Each output pixel averages the source area its cell covers: weights are the overlapping areas,
// so enlarging and shrinking are the same arithmetic. Columns are weighted once up front; rows
// are weighted as they stream in, so the whole source picture is never held.
BoxScaler::BoxScaler(Size source, Size out, int channels, int depth)
    : source_(source),
      out_(out),
      channels_(channels),
      depth_(depth),
      scale_y_(static_cast<double>(source.height) / out.height) {
  const double scale_x = static_cast<double>(source.width) / out.width;
  columns_.reserve(out.width);
  for (uint32_t x = 0; x < out.width; ++x) {
    // The last column ends exactly at the source width, so rounding in the product cannot lose or
    // add a sliver. For width 5 to 2 the scale is 2.5: column 0 weighs pixels 0 to 2 by 1, 1, 0.5,
    // and column 1 weighs pixels 2 to 4 by 0.5, 1, 1.
    const double a = x * scale_x, b = x + 1 == out.width ? source.width : (x + 1) * scale_x;
    const auto first = static_cast<uint32_t>(std::floor(a));
    const auto end = std::min(source.width, static_cast<uint32_t>(std::ceil(b)));
    columns_.push_back(Span{first, end - first, column_weights_.size()});
    for (uint32_t i = first; i < end; ++i) column_weights_.push_back(overlap(i, a, b));
  }
  row_sum_.assign(static_cast<std::size_t>(out.width) * channels, 0.0);
  acc_.assign(static_cast<std::size_t>(out.width) * out.height * channels, 0.0);
}

// The index counts samples, not bytes, so 16-bit data doubles it.
double BoxScaler::sample(const uint8_t* samples, std::size_t index) const {
  if (depth_ == 8) return samples[index];
  return static_cast<double>(samples[2 * index] << 8 | samples[2 * index + 1]);
}

// Rows carry no number: next_row_ supplies the position, so they must arrive top to bottom without
// gaps. Rows past the source height are ignored.
void BoxScaler::add_row(const uint8_t* samples) {
  if (next_row_ >= source_.height) return;
  const std::size_t ch = channels_;
  for (uint32_t x = 0; x < out_.width; ++x) {
    const Span& span = columns_[x];
    for (std::size_t c = 0; c < ch; ++c) {
      double sum = 0;
      for (uint32_t k = 0; k < span.count; ++k)
        sum += column_weights_[span.weights + k] * sample(samples, (span.first + k) * ch + c);
      row_sum_[x * ch + c] = sum;
    }
  }
  const uint32_t y = next_row_++;
  // One source row may feed several output rows. For height 5 to 2, row 2 starts at floor(2 / 2.5)
  // = 0 and gives weight 0.5 to both output rows.
  const auto first = static_cast<uint32_t>(std::floor(y / scale_y_));
  for (uint32_t oy = first; oy < out_.height && oy * scale_y_ < y + 1.0; ++oy) {
    const double bottom = oy + 1 == out_.height ? source_.height : (oy + 1) * scale_y_;
    const double w = overlap(y, oy * scale_y_, bottom);
    // Rounding in the division may pick a first output row that ends where this source row begins,
    // which leaves nothing to add.
    if (w <= 0) continue;
    double* dst = &acc_[static_cast<std::size_t>(oy) * out_.width * ch];
    for (std::size_t i = 0; i < row_sum_.size(); ++i) dst[i] += w * row_sum_[i];
  }
}

// Call after the last source row: the divisor is the full cell area, so rows not yet added would
// count as black. For 5×5 to 2×2 that area is 2.5 × 2.5 = 6.25.
Pixels BoxScaler::finish() const {
  const double area = static_cast<double>(source_.width) / out_.width * scale_y_;
  const double max_value = depth_ == 8 ? 255.0 : 65535.0;
  Pixels p{out_, channels_, depth_, {}};
  p.data.resize(acc_.size() * (depth_ / 8));
  for (std::size_t i = 0; i < acc_.size(); ++i) {
    // The clamp keeps floating-point error from pushing a value out of range before it is
    // narrowed.
    const auto v = static_cast<uint32_t>(std::clamp(std::floor(acc_[i] / area + 0.5), 0.0, max_value));
    if (depth_ == 8) {
      p.data[i] = static_cast<uint8_t>(v);
    } else {
      p.data[2 * i] = static_cast<uint8_t>(v >> 8);
      p.data[2 * i + 1] = static_cast<uint8_t>(v);
    }
  }
  return p;
}

// Walks the output and looks up the source pixel for each position, so every output pixel is
// written once. Orientation 1 and values outside 1 to 8 return an unchanged copy.
Pixels orient(const Pixels& in, int orientation) {
  if (orientation < 2 || orientation > 8) return in;
  const uint32_t w = in.size.width, h = in.size.height;
  const bool swap = orientation >= 5;
  Pixels out{swap ? Size{h, w} : Size{w, h}, in.channels, in.depth, {}};
  out.data.resize(in.data.size());
  const std::size_t bpp = static_cast<std::size_t>(in.channels) * (in.depth / 8);
  for (uint32_t dy = 0; dy < out.size.height; ++dy) {
    for (uint32_t dx = 0; dx < out.size.width; ++dx) {
      uint32_t sx = dx, sy = dy;
      switch (orientation) {
        case 2:
          sx = w - 1 - dx;
          break;
        case 3:
          sx = w - 1 - dx;
          sy = h - 1 - dy;
          break;
        case 4:
          sy = h - 1 - dy;
          break;
        // From here on the output's row index runs along the source's width, which is why sx comes
        // from dy.
        case 5:
          sx = dy;
          sy = dx;
          break;
        // A quarter turn clockwise: output (0, 0) takes the source's bottom-left pixel (0, h - 1).
        // Case 8 turns the other way and starts from the top-right.
        case 6:
          sx = dy;
          sy = h - 1 - dx;
          break;
        case 7:
          sx = w - 1 - dy;
          sy = h - 1 - dx;
          break;
        case 8:
          sx = w - 1 - dy;
          sy = dx;
          break;
      }
      std::copy_n(&in.data[(static_cast<std::size_t>(sy) * w + sx) * bpp], bpp,
                  &out.data[(static_cast<std::size_t>(dy) * out.size.width + dx) * bpp]);
    }
  }
  return out;
}

}  // namespace sorvane::inspect::image
