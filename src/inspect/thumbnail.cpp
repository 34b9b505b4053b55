/*
 * Picks a decoder from the file name, opens the file and lets the decoder push the picture into a
 * target: header first, then the decoded size, then the rows. Each step uses what the one before
 * stored, so rows may arrive only after start_rows has made the scaler. At the end the scaled
 * picture is oriented, encoded as PNG and turned into base64.
 */
#include "inspect/thumbnail.h"

#include <algorithm>
#include <memory>

#include "base/ascii.h"
#include "inspect/base64.h"
#include "inspect/image.h"
#include "inspect/verify.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace sorvane::inspect {
namespace {

enum class Format { none, png, jpeg };

Format format_of(std::string_view path) {
  const std::string_view name = platform::file_name(path);
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension: ".png" gives none, while "a.PNG" is
  // lower-cased and gives png.
  if (dot == std::string_view::npos || dot == 0) return Format::none;
  const std::string ext = lower_ascii(name.substr(dot + 1));
  if (ext == "png" || ext == "apng") return Format::png;
  if (ext == "jpg" || ext == "jpeg" || ext == "jfif") return Format::jpeg;
  return Format::none;
}

// Checks the limits on the header before any pixel memory is taken, then scales rows as they
// are decoded.
class ThumbnailTarget final : public image::Target {
 public:
  explicit ThumbnailTarget(uint32_t side) : side_(side) {}

  std::optional<image::Size> begin(const image::Header& header) override {
    const image::Size s = header.size;
    if (s.width == 0 || s.height == 0 || s.width > image::max_side || s.height > image::max_side) return std::nullopt;
    // The cast comes first so the product is formed in 64 bits; 65536 × 65536 would wrap to 0 in
    // 32.
    if (static_cast<uint64_t>(s.width) * s.height * header.bytes_per_pixel() > image::max_decoded_bytes)
      return std::nullopt;
    header_ = header;
    out_ = image::fit_in_square(s, side_);
    return out_;
  }

  bool start_rows(image::Size decoded) override {
    if (decoded.width == 0 || decoded.height == 0) return false;
    scaler_ = std::make_unique<image::BoxScaler>(decoded, out_, header_.channels, header_.depth);
    return true;
  }

  void row(const uint8_t* samples) override { scaler_->add_row(samples); }

  std::optional<std::string> finish() const {
    if (!scaler_) return std::nullopt;
    // Orientation is applied after scaling, on the small picture. The box is square, so a quarter
    // turn that swaps the sides still fits.
    auto png = image::encode_png(image::orient(scaler_->finish(), header_.orientation));
    if (!png) return std::nullopt;
    return base64_encode(*png);
  }

 private:
  uint32_t side_;
  image::Header header_;
  image::Size out_;
  std::unique_ptr<image::BoxScaler> scaler_;
};

}  // namespace

std::optional<std::string> image_thumbnail(const std::string& path, uint32_t side, const platform::Metadata* checked) {
  const Format format = format_of(path);
  if (format == Format::none || side == 0) return std::nullopt;
  auto file = platform::open_user_file(path);
  if (!file) return std::nullopt;
  if (checked != nullptr) {
    // Read from the open handle rather than the path, so a file put in its place between the check
    // and the open is refused.
    auto opened = file->metadata();
    if (!opened || !same_checked_file(*opened, *checked)) return std::nullopt;
  }
  file->advise_sequential();
  ThumbnailTarget target(side);
  platform::HandleReader reader(*file);
  const bool decoded = format == Format::png ? image::decode_png(reader, target) : image::decode_jpeg(reader, target);
  if (!decoded) return std::nullopt;
  return target.finish();
}

}  // namespace sorvane::inspect
