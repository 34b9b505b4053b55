#pragma once
// Contact cards: the contacts-store command of another desktop system, and saving a merged card.
#include <string_view>

#include "runtime/dispatch.h"

namespace sorvane::contacts {

inline constexpr const char* contacts_text = "Requires Mac Contacts.";
inline constexpr const char* invalid_card_text = "Could not validate the merged vCard.";
inline constexpr const char* wrong_extension_text = "Choose a new .vcf filename.";
inline constexpr const char* save_failed_text = "Could not save the card. Choose a new filename in a writable folder.";

// Whether `text` has the strict vCard 3.0 shape a merged card is saved in: CR LF lines, FN third,
// a fixed set of properties, no control characters, exactly one END:VCARD. Pure.
bool is_valid_vcard(std::string_view text);

// Whether the last name of `path` ends in ".vcf" in any ASCII letter case (a name whose only "."
// is its first character has no extension). Pure.
bool has_vcf_extension(std::string_view path);

Work decode_select_contacts(const ArgReader&);
Work decode_save_contact(const ArgReader&);

// The rows select_contacts, save_contact.
CommandRows commands();

}  // namespace sorvane::contacts
