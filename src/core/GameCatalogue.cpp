/*
 * Parses the plain glist.dat text into the fixed array of game entries and loads it through the
 * scrambled data-file reader. ParseGameCatalogue reads the bytes with a two-state scan: non-space
 * bytes collect into the current field, and the first byte after a run of spaces completes the
 * previous field. completeField routes that field, by its position in a group of four, to the
 * short name, full name or code. FieldText cuts each field by bytes, decodes it from the ANSI code
 * page and cuts it again by UTF-16 units.
 */
#include "core/GameCatalogue.h"

#include "app/FileLocations.h"
#include "app/MessageBox.h"
#include "core/DataFile.h"
#include "platform/TextCodec.h"

namespace core {
namespace {

std::u16string FieldText(const std::string& field, std::size_t maxUnits) {
    return platform::CutText(
        platform::FromAnsi(platform::CutAnsi(field, GameCatalogue::kFieldMaxBytes)), maxUnits);
}

} // namespace

std::size_t GameCatalogue::Count() const {
    std::size_t count = 0;
    // Entries after the first empty short name are not counted, even if they hold text.
    while (count < games.size() && !games[count].shortName.empty())
        ++count;
    return count;
}

GameCatalogue& TheGameCatalogue() {
    static GameCatalogue catalogue;
    return catalogue;
}

void ParseGameCatalogue(std::string_view plain, GameCatalogue& catalogue) {
    std::size_t game = 0;
    int fieldNumber = 0;
    std::string field;
    bool insideField = true;

    auto completeField = [&] {
        // Fields of games past kGameCapacity are still counted, so the field numbering stays
        // right, but they are not stored.
        if (game < catalogue.games.size()) {
            GameEntry& entry = catalogue.games[game];
            switch (fieldNumber) {
            case 0:
                entry.shortName = FieldText(field, GameEntry::kShortNameMax);
                break;
            case 1:
                entry.fullName = FieldText(field, GameEntry::kFullNameMax);
                break;
            case 3:
                entry.code = FieldText(field, GameEntry::kCodeMax);
                break;
            default: // the unused field
                break;
            }
        }
        // For example, "AB Alpha x 12 " fills game 0 with short name AB, full name Alpha and code
        // 12, then moves game to 1.
        if (++fieldNumber > 3) {
            fieldNumber = 0;
            ++game;
        }
    };
    // One byte more than a field may hold, so that cutting sees where a
    // double-byte character at the limit ends.
    auto append = [&](char byte) {
        if (field.size() <= GameCatalogue::kFieldMaxBytes)
            field.push_back(byte);
    };

    for (char byte : plain) {
        // A run of spaces only clears insideField, so several spaces separate fields the same as
        // one.
        if (byte == ' ') {
            insideField = false;
            continue;
        }
        if (insideField) {
            append(byte);
            continue;
        }
        // A field is completed when the next field starts, not at the space that ends it.
        completeField();
        field.clear();
        append(byte);
        insideField = true;
    }
    // A field followed by a space is complete; one still being read is dropped.
    if (!insideField)
        completeField();
}

void LoadGameCatalogue(std::u16string_view failureMessage, GameCatalogue& catalogue) {
    std::optional<std::string> plain =
        ReadDataFile(app::GameCatalogueFile(), GameCatalogue::kFileMaxBytes);
    if (!plain) {
        app::ShowMessage(failureMessage);
        return;
    }
    ParseGameCatalogue(*plain, catalogue);
    // Set after any successful read, even when the text held no games.
    catalogue.gamesLoaded = true;
}

} // namespace core
