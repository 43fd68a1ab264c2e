// `CTrackNameEdit`: a line edit that counts the bytes of its text in the ANSI code page
// against a limit. A typed character that does not fit is dropped with a beep (a two-byte
// character needs two free bytes); pasted text and the result of an input-method composition
// are cut to the free room (never inside a two-byte character) before they go in.
#pragma once

#include <QLineEdit>
#include <cstddef>
#include <string>

namespace sonabrix::qtui {

class TrackNameEdit : public QLineEdit {
  public:
    explicit TrackNameEdit(std::size_t limitBytes = 200, QWidget* parent = nullptr);

    std::size_t LimitBytes() const { return limit_; }
    // The text in the ANSI code page.
    std::string AnsiText() const;
    void SetAnsiText(const std::string& ansi);

  private:
    void Edited(const QString& text);

    std::size_t limit_;
    QString last_;
};

}  // namespace sonabrix::qtui
