#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The games the user can pick from, read from the data file "glist.dat" that
// comes with the program. Its plain text (scrambled with `DataFileOffset`, in
// the ANSI code page) is a sequence of fields, each followed by a run of one
// or more spaces; every four fields make one game: short name, full name, an
// unused field, code. Line breaks are ordinary bytes of the next field.
namespace core {

inline constexpr char kGameCatalogueFileName[] = "glist.dat";
// What the main window and the game list window say when the file is missing.
inline constexpr std::u16string_view kGameCatalogueMainWindowMessage =
    u"程序文件G加载错误请重新下载程序！\n";
inline constexpr std::u16string_view kGameCatalogueListWindowMessage =
    u"程序文件加载错误请重新下载程序！\n";

struct GameEntry {
    static constexpr std::size_t kShortNameMax = 19;
    static constexpr std::size_t kFullNameMax = 149;
    static constexpr std::size_t kCodeMax = 9;

    std::u16string shortName; // search key: normally the upper-case initials
    std::u16string fullName;  // shown in the game list and the game combo
    std::u16string code;

    bool operator==(const GameEntry&) const = default;
};

struct GameCatalogue {
    static constexpr std::size_t kGameCapacity = 2000;
    // Bytes of one field in the file; longer fields are cut.
    static constexpr std::size_t kFieldMaxBytes = 199;
    // Bytes of "glist.dat" read at most; a catalogue of full capacity is far smaller.
    static constexpr std::size_t kFileMaxBytes = 16u << 20;

    // In file order; the list ends at the first entry whose short name is empty.
    std::array<GameEntry, kGameCapacity> games{};
    // Set when "glist.dat" was read completely.
    bool gamesLoaded = false;

    // Number of games before the first one with an empty short name.
    std::size_t Count() const;
};

// The catalogue of the running program; only the user-interface thread uses it.
GameCatalogue& TheGameCatalogue();

// Stores the games of a plain "glist.dat" text into `catalogue` from index 0
// on, over what an earlier load left; entries behind the last game read keep
// their content, and so do the fields of a game the text ends inside. Games
// beyond the capacity are ignored.
void ParseGameCatalogue(std::string_view plain, GameCatalogue& catalogue);

// Reads "glist.dat" (`app::GameCatalogueFile`) into `catalogue` and sets
// `gamesLoaded`. When the file cannot be opened, shows `failureMessage` and
// leaves the catalogue as it was.
void LoadGameCatalogue(std::u16string_view failureMessage,
                       GameCatalogue& catalogue = TheGameCatalogue());

} // namespace core
