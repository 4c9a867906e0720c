// Text, fonts and file names between the model's Windows-shaped values and Qt.
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QStringView>
#include <QUrl>
#include <algorithm>
#include <vector>

#include "backend.h"
#include "encoding/utf8.h"

namespace tavrolin::qtforms {

// Translates the model's values into what Qt expects: texts and character positions, fonts and
// alignment, file filters and the targets to open. The functions keep no state, but the font ones
// ask the running application for its installed families or default font, so they need the
// QApplication. Filters and addresses come back as UTF-8 strings, ready for ToQt.
QString ToQt(const std::string& text) { return QString::fromStdString(text); }
std::string FromQt(const QString& text) { return text.toStdString(); }

namespace {

// The encoding library holds the rule for counting.
std::u16string_view Units(const QString& text) {
  const QStringView view(text);
  // The view points into the text's own storage, so it must not outlive the text; both callers use
  // it within one expression.
  return {view.utf16(), static_cast<std::size_t>(view.size())};
}

// The design's Japanese face when it is installed, else one that is.
QString FontFamily(const std::string& name) {
  QString wanted = ToQt(name);
  const QStringList installed = QFontDatabase::families();
  if (installed.contains(wanted)) return wanted;
  static const char* const kFallbacks[] = {"IPAPGothic", "IPA Pゴシック", "Noto Sans CJK JP",
                                           "VL PGothic", "TakaoPGothic",  "IPAGothic"};
  // The first installed face in list order wins. With none of them installed the wanted name is
  // returned, and Qt's own font matching finds a substitute.
  for (const char* fallback : kFallbacks) {
    if (installed.contains(QString::fromUtf8(fallback))) return QString::fromUtf8(fallback);
  }
  return wanted;
}

}  // namespace

int CodePointsBefore(const QString& text, int units) {
  // A negative position counts as 0, since the cast would turn -1 into a huge length. In an emoji
  // followed by "a", the "a" stands at unit 2 but at code point 1.
  return static_cast<int>(
      encoding::Utf16CodePoints(Units(text), static_cast<std::size_t>(std::max(units, 0))));
}

int UnitsBefore(const QString& text, int codePoints) {
  return static_cast<int>(
      encoding::Utf16Units(Units(text), static_cast<std::size_t>(std::max(codePoints, 0))));
}

QFont ToQtFont(const forms::Font& font, const QFont& base) {
  QFont result = base;
  if (!font.name.empty()) result.setFamily(FontFamily(font.name));
  result.setPointSizeF(font.size);
  // Bold and underline are set even when false, so they override the base; what is not set here,
  // such as italics, stays as in the base.
  result.setBold(font.bold);
  result.setUnderline(font.underline);
  return result;
}

Qt::Alignment ToQtAlignment(forms::Alignment alignment) {
  switch (alignment) {
    case forms::Alignment::Right:
      return Qt::AlignRight | Qt::AlignTop;
    case forms::Alignment::Center:
      return Qt::AlignHCenter | Qt::AlignTop;
    case forms::Alignment::Left:
      break;
  }
  return Qt::AlignLeft | Qt::AlignTop;
}

QFont UiFont() { return ToQtFont(forms::Font{kDefaultFace, 9}, QApplication::font()); }

std::string QtNameFilters(const std::string& filter) {
  std::vector<std::string> parts;
  std::string part;
  // Example: "Text NUL *.txt;*.log NUL All NUL *.* NUL" gives four parts and ends as "Text (*.txt
  // *.log);;All (*)".
  for (const char c : filter) {
    if (c == '\0') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  // A last part without its closing NUL still counts.
  if (!part.empty()) parts.push_back(part);

  std::string result;
  // A description left without a pattern, such as the empty part after a double NUL at the end, is
  // dropped.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    // Windows patterns are ';'-separated and "*.*" matches names without a dot too.
    std::string patterns;
    std::size_t start = 0;
    const std::string& list = parts[i + 1];
    while (start <= list.size()) {
      // The last pattern has no ';' after it, so the end is clamped to the list's size; start then
      // moves past the size and the loop stops.
      const std::size_t end = std::min(list.find(';', start), list.size());
      std::string pattern = list.substr(start, end - start);
      if (pattern == "*.*") pattern = "*";
      if (!pattern.empty()) patterns += (patterns.empty() ? "" : " ") + pattern;
      start = end + 1;
    }
    if (!result.empty()) result += ";;";
    // Qt reads the patterns from the last parentheses; the dialog shows only the description.
    result += parts[i] + " (" + patterns + ")";
  }
  return result;
}

std::string DesktopUrl(const forms::ShellExecuteRequest& request) {
  const QString file = ToQt(request.file);
  // A scheme of two letters or more ("http:", "mailto:"); "C:" is a drive.
  const qsizetype colon = file.indexOf(QLatin1Char(':'));
  // Without a colon indexOf gives -1, so a bare name is taken as a path. A space before the colon,
  // as in "my file:1", also rules a scheme out.
  bool scheme = colon >= 2;
  for (qsizetype i = 0; scheme && i < colon; ++i) {
    const QChar c = file[i];
    scheme = c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') ||
             c == QLatin1Char('.');
    if (i == 0) scheme = scheme && c.isLetter();
  }
  if (scheme) return FromQt(QUrl(file, QUrl::TolerantMode).toString(QUrl::FullyEncoded));
  QString path = QDir::fromNativeSeparators(file);
  if (QDir::isRelativePath(path) && !request.directory.empty()) {
    path = QDir(ToQt(request.directory)).filePath(path);
  }
  return FromQt(QUrl::fromLocalFile(QDir(path).absolutePath()).toString(QUrl::FullyEncoded));
}

}  // namespace tavrolin::qtforms
