// sonabrix drives: the CD drives, disc images and the virtual drive.
#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/settings.h"
#include "cli/rip_commands.h"
#include "cli/status.h"
#include "cli/terminal_text.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "player/disc_image.h"
#include "player/player.h"
#include "res/strings.h"
#include "rip_command_support.h"

namespace sonabrix::cli {
namespace {

namespace fs = std::filesystem;
using namespace detail;

// The return after the switch covers values outside the three enumerators. The text listing pads
// these names to 8 columns.
std::string KindName(player::DriveKind kind) {
    switch (kind) {
        case player::DriveKind::kReal:
            return "drive";
        case player::DriveKind::kImage:
            return "image";
        case player::DriveKind::kVirtual:
            return "virtual";
    }
    return "drive";
}

}  // namespace

const char kDrivesHelp[] =
    R"(Usage: sonabrix drives [--json] [--select LETTER] [--insert FILE] [--eject]
                      [--add-image FILE] [--remove-image FILE]

Lists the CD drives the program rips from: real drives, the disc images listed by the user or
by $SONABRIX_CD_IMAGES, and the virtual drive (always last) into which a disc image can be
inserted. Each with its letter, what it holds and whether it is the selected drive.

  --select LETTER     make this drive the one the program rips from (the program's setting)
  --insert FILE       put a disc image (.cue or cdrdao .toc) into the virtual drive
  --eject             empty the virtual drive
  --add-image FILE    list a disc image as one more drive (it stays in until removed)
  --remove-image FILE take it off the list again
  --json              print the drives as one JSON object (UTF-8)

Exit codes: 0 done, 2 wrong command line, 3 --select without an installation, 10 no drive
with that letter or no such listed image, 13 a disc image that cannot be used.
)";

// Changes come first: the virtual drive, then the registry list of images. ListDrives is called
// after them, so --select and the listing both see the changes. With no changes the command only
// lists the drives.
int RunDrives(const std::vector<std::string>& args) {
    bool json = false;
    // 0 means no --select was given; DriveLetterArg also returns 0 for a value it cannot use.
    char select = 0;
    std::optional<std::string> insert, addImage, removeImage;
    bool eject = false;
    std::string why;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kDrivesHelp, stdout);
            return kExitOk;
        }
        if (a == "--json") {
            json = true;
        } else if (a == "--eject") {
            eject = true;
        } else if (a == "--select" || a == "--insert" || a == "--add-image" ||
                   a == "--remove-image") {
            if (!NeedsValue(args, i, &why))
                return Usage("drives", why);
            const std::string& v = args[++i];
            if (a == "--select") {
                select = DriveLetterArg(v);
                if (!select)
                    return Usage("drives", "--select takes a drive letter such as E or E:");
            } else if (a == "--insert") {
                insert = v;
            } else if (a == "--add-image") {
                addImage = v;
            } else {
                removeImage = v;
            }
        } else {
            return Usage("drives", "unknown option \"" + a + "\"");
        }
    }
    // Checked before anything changes, so a rejected command line leaves the drives as they were.
    if (insert && eject)
        return Usage("drives", "--insert and --eject exclude each other");
    const Installation inst = FindInstallation();
    plat::InstallUiPort(std::make_shared<CliUi>());

    plat::RegKey key;
    // Opens or creates the player's settings key at most once: after a successful Create, Valid()
    // short-circuits later calls.
    auto openKey = [&] {
        return key.Valid() || key.Create(plat::HKEY_CURRENT_USER, player::kPlayerSettingsKey) ==
                                  plat::ERROR_SUCCESS;
    };
    // Resolves the path to an absolute one and accepts it only if LoadDiscImage can read it. The
    // layout and the error are thrown away, because only success matters. The error code from
    // absolute is ignored; an unusable result just fails the load.
    auto usableImage = [](const std::string& file, fs::path* absolute) {
        std::error_code ec;
        *absolute = fs::absolute(file, ec);
        player::DiscLayout layout;
        player::SheetError error;
        if (!player::LoadDiscImage(*absolute, &layout, &error)) {
            Note(file + ": not a disc image that can be used");
            return false;
        }
        return true;
    };
    // --insert or --eject is done before the image list is edited, and a failure here stops the
    // command before the list is touched.
    if (insert || eject) {
        fs::path sheet;
        if (insert && !usableImage(*insert, &sheet))
            return kExitBadImage;
        // The player keeps the sheet's path in the ANSI code page.
        const int rc = insert ? player::InsertIntoVirtualDrive(sheet) : player::EjectVirtualDrive();
        if (rc != player::kPlayerOk) {
            Note("cannot change the virtual drive's disc");
            return kExitBadImage;
        }
    }
    if (addImage || removeImage) {
        if (!openKey()) {
            Note("cannot change the list of disc images");
            return kExitBadImage;
        }
        // The list holds the sheets' paths in the ANSI code page, as the player reads them.
        std::vector<std::string> images;
        // The result of the query is not checked, so `images` holds whatever it returned, starting
        // from empty.
        key.QueryMultiString(player::kPlayerImagesValue, &images);
        if (addImage) {
            fs::path sheet;
            if (!usableImage(*addImage, &sheet))
                return kExitBadImage;
            // The absolute path is stored in ANSI, and only when absent, so a repeated --add-image
            // adds no duplicate.
            const std::string ansi = plat::Utf8ToAnsi(sheet.string());
            if (std::find(images.begin(), images.end(), ansi) == images.end())
                images.push_back(ansi);
        }
        if (removeImage) {
            std::error_code ec;
            const std::string sheet = plat::Utf8ToAnsi(fs::absolute(*removeImage, ec).string());
            const std::string given = plat::Utf8ToAnsi(*removeImage);
            const std::size_t before = images.size();
            // An entry is removed if it matches either the absolute form or the text as given.
            // E.g. "--remove-image a.cue" run in /home/x removes "/home/x/a.cue" or "a.cue".
            std::erase_if(images, [&](const std::string& s) { return s == sheet || s == given; });
            // When nothing matched, the command returns before SetMultiString, so the stored list
            // is unchanged.
            if (images.size() == before) {
                Note(*removeImage + ": not in the list of disc images");
                return kExitNoSuchDrive;
            }
        }
        // One write covers --add-image and --remove-image given together.
        key.SetMultiString(player::kPlayerImagesValue, images);
    }

    const std::vector<player::DriveInfo> drives = player::ListDrives();
    if (select) {
        // --select writes the program's settings file, so it needs an installation; without one it
        // ends with kExitNotInstalled.
        if (!inst.installed) {
            Note(ToTerminal(res::LoadString(res::IDS_NOT_INSTALLED)));
            return kExitNotInstalled;
        }
        bool found = false;
        for (const auto& d : drives)
            found = found || d.letter == select;
        if (!found) {
            Note(std::string("no drive ") + select + ":");
            return kExitNoSuchDrive;
        }
        const std::string value = std::string(1, select) + ":";
        // The value is written as letter plus colon, e.g. "E:".
        if (!WriteSetting(kRipDriveSection, kRipDriveKey, value.c_str(), inst.settings)) {
            Note("cannot write the settings file " + ToTerminal(inst.settings));
            return kExitNotInstalled;
        }
    }
    // The selected drive as the program derives it: the last drive with the stored letter,
    // else the first.
    std::string stored;
    if (inst.installed)
        stored = ReadSettingText(kRipDriveSection, kRipDriveKey, "", inst.settings);
    // Starts at the first drive, and each match overwrites it, so the last matching drive wins.
    // Only the stored value's first character is compared: "E:" matches letter 'E'. With nothing
    // stored, because there is no installation or no setting, the first drive is marked.
    int selected = 0;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        if (!stored.empty() && drives[i].letter == stored.front())
            selected = static_cast<int>(i);
    }
    std::string out;
    if (json)
        out = "{\"drives\": [";
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const auto& d = drives[i];
        const bool isSelected = static_cast<int>(i) == selected;
        if (json) {
            out += i ? ", " : "";
            // The source path goes into JsonString as path::string() returns it, with no code page
            // conversion.
            out += "{\"letter\": " + JsonString(d.specifier) +
                   ", \"kind\": " + JsonString(KindName(d.kind)) +
                   ", \"source\": " + JsonString(d.source.string()) +
                   ", \"disc\": " + (d.hasDisc ? "true" : "false") +
                   ", \"selected\": " + (isSelected ? "true" : "false");
            if (!d.discError.empty())
                out += ", \"error\": " + JsonString(d.discError);
            out += "}";
        } else {
            out += isSelected ? "* " : "  ";
            out += d.specifier + "  " + KindName(d.kind);
            // Pads the kind to 8 columns: "image" (5 characters) gets 3 spaces. The min keeps a
            // longer name from making the count underflow.
            out += std::string(8 - std::min<std::size_t>(8, KindName(d.kind).size()), ' ');
            out += d.hasDisc ? "disc     " : "no disc  ";
            out += d.source.string();
            if (!d.discError.empty())
                out += "  (" + d.discError + ")";
            out += "\n";
        }
    }
    if (json)
        out += "]}\n";
    // The whole listing is built first and written in one call; nothing is printed if an earlier
    // step failed.
    std::fputs(out.c_str(), stdout);
    return kExitOk;
}

}  // namespace sonabrix::cli
