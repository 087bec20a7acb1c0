// "glist.dat", unscrambled and read into a fresh catalogue as the main window
// and the game list window load it.
#include "FuzzCheck.h"
#include "core/DataFile.h"
#include "core/GameCatalogue.h"

#include <cstdint>
#include <memory>
#include <string>

using namespace core;

namespace {

// One catalogue, emptied before each input: it is too large to make afresh
// thousands of times a second.
GameCatalogue& EmptyCatalogue() {
    static const auto catalogue = std::make_unique<GameCatalogue>();
    for (GameEntry& game : catalogue->games)
        game = GameEntry();
    catalogue->gamesLoaded = false;
    return *catalogue;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    GameCatalogue* catalogue = &EmptyCatalogue();
    ParseGameCatalogue(Unscramble(file), *catalogue);

    FUZZ_CHECK(catalogue->Count() <= GameCatalogue::kGameCapacity);
    for (const GameEntry& game : catalogue->games) {
        FUZZ_CHECK(game.shortName.size() <= GameEntry::kShortNameMax);
        FUZZ_CHECK(game.fullName.size() <= GameEntry::kFullNameMax);
        FUZZ_CHECK(game.code.size() <= GameEntry::kCodeMax);
        // Spaces separate the fields, so none is inside one.
        for (const std::u16string* text : {&game.shortName, &game.fullName, &game.code})
            FUZZ_CHECK(text->find(u' ') == std::u16string::npos);
    }
    return 0;
}
