#pragma once

#include "core/GameCatalogue.h"

#include <string>
#include <string_view>
#include <vector>

// The game list's search: the games whose short name or full name begins with
// the typed text. Characters are compared exactly, unit by unit; the caller
// upper-cases what the user typed, so that short names (upper-case initials)
// match lower-case typing while Chinese full names are unaffected.
namespace ui {

// `name` begins with all of `typed`, which is not empty.
bool BeginsWithTyped(std::u16string_view name, std::u16string_view typed);

// The full name of every matching game, in catalogue order up to the first game
// without a short name: once for a match by short name and once more for a
// match by full name. Nothing for an empty `typed`.
std::vector<std::u16string> FindGames(const core::GameCatalogue& catalogue,
                                      std::u16string_view typed);

} // namespace ui
