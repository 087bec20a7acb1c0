/*
 * Prefix search over the game catalogue by short and full name.
 */
#include "ui/GameSearch.h"

namespace ui {

bool BeginsWithTyped(std::u16string_view name, std::u16string_view typed) {
    // substr clamps to a shorter name: name "AB" against typed "ABC" compares "AB" with "ABC" and
    // fails.
    return !typed.empty() && name.substr(0, typed.size()) == typed;
}

std::vector<std::u16string> FindGames(const core::GameCatalogue& catalogue,
                                      std::u16string_view typed) {
    std::vector<std::u16string> found;
    if (typed.empty())
        return found;
    for (const core::GameEntry& game : catalogue.games) {
        if (game.shortName.empty())
            break;
        if (BeginsWithTyped(game.shortName, typed))
            found.push_back(game.fullName);
        if (BeginsWithTyped(game.fullName, typed))
            found.push_back(game.fullName);
    }
    return found;
}

} // namespace ui
