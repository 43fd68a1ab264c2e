// sonabrix-cd: the CD drives the media player sees, and the disc of its virtual drive.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "player/player.h"

namespace {

// kUsage follows the "wrong usage" message on standard error; kHelp is printed in full for -h or
// --help.
constexpr char kUsage[] = "Usage: sonabrix-cd list | insert IMAGE | eject\n";
constexpr char kHelp[] =
    "Usage: sonabrix-cd list | insert IMAGE | eject\n"
    "The CD drives of the media player and the discs in them.\n"
    "\n"
    "  list          every drive with its letter, kind, source and disc\n"
    "  insert IMAGE  puts the disc image IMAGE (.cue or cdrdao .toc) into the virtual drive\n"
    "  eject         empties the virtual drive\n"
    "  -h, --help    show this help and exit\n"
    "\n"
    "Drives are the real drives, then the images of SONABRIX_CD_IMAGES (':'-separated) and\n"
    "of the registry value \"Images\" under HKCU\\SOFTWARE\\Norva\\Sonabrix\\V1.00\\Player,\n"
    "then the virtual drive, lettered from D:.\n"
    "\n"
    "Exit status: 0 done, 1 the image cannot be used or the drive cannot eject, 2 wrong usage.\n";

// Any kind other than kReal and kImage is labelled "virtual". List pads the label to 7 characters,
// so "virtual" is followed by exactly two spaces.
const char* KindName(player::DriveKind kind) {
    switch (kind) {
        case player::DriveKind::kReal:
            return "drive";
        case player::DriveKind::kImage:
            return "image";
        default:
            return "virtual";
    }
}

// Prints two lines per drive index from 0 to DriveCount() - 1. The first holds the specifier, the
// kind and the source, or "(empty)". The second holds the disc, if a playlist exists, otherwise
// the disc error, otherwise "no disc". Returns 1 only when the player cannot be created.
int List() {
    auto p = player::MediaPlayer::Create();
    if (!p) {
        std::fprintf(stderr, "sonabrix-cd: the player cannot start\n");
        return 1;
    }
    for (int i = 0; i < p->DriveCount(); ++i) {
        player::DriveInfo info;
        p->GetDriveInfo(i, &info);
        std::printf("%s  %-7s  %s\n", info.specifier.c_str(), KindName(info.kind),
                    info.source.empty() ? "(empty)" : info.source.c_str());
        if (auto pl = p->GetPlaylist(i)) {
            // Title and artist go through AnsiToUtf8 before printing, while the duration attribute
            // is printed as it stands. A two-track disc prints, for example, "Demo Disc / Band, 2
            // tracks, 9 s".
            std::printf("     %s / %s, %d tracks, %s s\n",
                        plat::AnsiToUtf8(pl->GetAttribute(player::kAttrTitle)).c_str(),
                        plat::AnsiToUtf8(pl->GetAttribute(player::kAttrArtist)).c_str(),
                        pl->Count(), pl->GetAttribute(player::kAttrTotalDuration).c_str());
        } else if (!info.discError.empty()) {
            std::printf("     no disc: %s\n", info.discError.c_str());
        } else {
            std::printf("     no disc\n");
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Help is checked first and needs only argc >= 2, so "-h" followed by anything still prints
    // help and exits 0.
    if (argc >= 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 2 && !std::strcmp(argv[1], "list")) {
        return List();
    }
    if (argc == 3 && !std::strcmp(argv[1], "insert")) {
        auto p = player::MediaPlayer::Create();
        player::SheetError error;
        const int rc = p->InsertImage(argv[2], &error);
        if (rc != player::kPlayerOk) {
            std::fprintf(stderr, "sonabrix-cd: %s: %s\n", argv[2],
                         rc == player::kPlayerBadImage ? error.Text().c_str()
                                                       : player::PlayerResultName(rc));
            return 1;
        }
        return 0;
    }
    if (argc == 2 && !std::strcmp(argv[1], "eject")) {
        auto p = player::MediaPlayer::Create();
        // Eject acts on the last index; the help text says the virtual drive comes after the real
        // drives and the images.
        const int rc = p->Eject(p->DriveCount() - 1);
        if (rc != player::kPlayerOk) {
            std::fprintf(stderr, "sonabrix-cd: %s\n", player::PlayerResultName(rc));
            return 1;
        }
        return 0;
    }
    // Any other command or argument count, including insert without an image, ends here with
    // status 2.
    std::fprintf(stderr, "sonabrix-cd: wrong usage\n%s", kUsage);
    return 2;
}
