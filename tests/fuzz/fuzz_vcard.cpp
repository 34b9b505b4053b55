// libFuzzer target: a merged card as save_contact takes it from the page. The strict check, and
// for a card that it accepts, the save through the command to a new file named by a scripted save
// dialog: the file read back must hold exactly the card's bytes, and a second save to that name
// must fail and leave the file as it was. A card refused by the check writes nothing.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "contacts/contacts_commands.h"
#include "fuzz/fuzz_support.h"
#include "platform/dialogs.h"

namespace {

using namespace sorvane;

Answer save(const std::string& card, const std::string& path) {
  platform::ScriptedDialogs dialogs;
  dialogs.push(path);
  OperationFlags flags;
  CommandContext context{"save_contact", dialogs, flags, unheard_channels()};
  const Json args = {{"data", card}};
  return contacts::decode_save_contact(ArgReader("save_contact", args))(context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string card(reinterpret_cast<const char*>(data), size);
  static std::atomic<uint64_t> saves{0};
  const std::string path = fuzz::scratch_folder() + "/card-" + std::to_string(saves++) + ".vcf";
  const bool valid = contacts::is_valid_vcard(card);
  const Answer first = save(card, path);
  if (!valid) {
    if (first.is_ok() || first.error() != contacts::invalid_card_text || std::filesystem::exists(path)) std::abort();
    return 0;
  }
  if (!first.is_ok() || first.value() != true || fuzz::read_file(path) != card) std::abort();
  const Answer second = save(card + card, path);
  if (second.is_ok() || fuzz::read_file(path) != card) std::abort();
  std::filesystem::remove(path);
  return 0;
}
