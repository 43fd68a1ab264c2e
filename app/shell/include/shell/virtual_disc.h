// The virtual drive's disc from the main window: the function menu's item ID_DISC_IMAGE
// inserts a disc image chosen in a file box, or ejects the one inserted; files dropped on the
// window insert a dropped .cue/.toc, or make a disc image of the dropped audio files (or of
// the audio files of a dropped folder) in the program's data folder and insert that. The
// media player sees the change at its next look at the drives, and the main window's CD poll
// then shows the disc's tracks.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace sonabrix {

class VirtualDiscCommands {
  public:
    // `owner` owns the boxes; `imagesFolder` is where images made from audio files go.
    VirtualDiscCommands(plat::HWND owner, std::filesystem::path imagesFolder);

    // True when the virtual drive holds an image.
    static bool ImageInserted();

    // The menu item: ejects the inserted image, else asks for a sheet and inserts it.
    void OnMenuCommand();

    // Inserts the image of `sheet`; a sheet that cannot be used gets a box naming its fault
    // (the drive keeps its disc). True when inserted.
    bool InsertSheet(const std::filesystem::path& sheet);

    // Files dropped on the window, in the order given: the first .cue/.toc among them is
    // inserted; otherwise the audio files among them and inside dropped folders (a folder's in
    // name order) become one disc titled after their folder, which is inserted. A folder with
    // no audio file but one sheet inserts that sheet. Boxes say what could not be used.
    // True when a disc went in.
    bool DropFiles(const std::vector<std::filesystem::path>& paths);

    // The sheet a drop of audio files is made into (a new name each time); the images made
    // before it are removed once it is in the drive.
    std::filesystem::path ImagesFolder() const { return imagesFolder_; }

    // The file extensions taken as a sheet / as audio (lower case, with the dot).
    static bool IsSheet(const std::filesystem::path& file);
    static bool IsAudioFile(const std::filesystem::path& file);

  private:
    bool MakeAndInsert(const std::vector<std::filesystem::path>& audio, const std::string& title);
    void Error(const std::string& text);

    plat::HWND owner_;
    std::filesystem::path imagesFolder_;
};

}  // namespace sonabrix
