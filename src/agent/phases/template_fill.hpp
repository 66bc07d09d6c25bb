#pragma once

// Filling of the built-in text templates. A template marks each slot with the
// byte 0x01 followed by one letter naming the value; every other byte, braces
// included, is literal. Values are inserted once and never searched again.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tolvar::agent::phases {

using SlotValue = std::pair<char, std::string_view>;

// The template with each slot replaced by the value of its letter; a slot whose
// letter has no value is left out.
std::string fill_template(std::string_view tpl, std::initializer_list<SlotValue> values);

}  // namespace tolvar::agent::phases
