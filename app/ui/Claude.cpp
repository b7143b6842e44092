/*
 * Finds the application's desktop entry, turns its Exec line into a program with arguments and
 * starts that program detached with the extension file. addToClaude() runs the whole path: entry()
 * searches the XDG folders, command() reads and splits the Exec line and puts the file in, and a
 * step that yields nothing ends it with false. Nothing is kept between calls; the environment and
 * the disk are read anew.
 */
#include "app/ui/Claude.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTextStream>
#include <QUrl>

namespace vantrel::Claude {
namespace {

// The order is the precedence, since entry() takes the first folder that holds the file. Relative
// paths are passed over, as the XDG base directory rules ask; a relative XDG_DATA_HOME falls back
// to the default under the home folder.
QStringList applicationFolders() {
  QStringList folders;
  QString home = qEnvironmentVariable("XDG_DATA_HOME");
  if (home.isEmpty() || !QDir::isAbsolutePath(home)) home = QDir::homePath() + QStringLiteral("/.local/share");
  folders << home;
  QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
  for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    if (QDir::isAbsolutePath(dir)) folders << dir;
  }
  return folders;
}

// The Exec value of the [Desktop Entry] group.
std::optional<QString> execLine(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
  QTextStream in(&file);
  bool inEntry = false;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // Every group header sets this anew, so an Exec line in a later action group is not taken
      // for the main one.
      inEntry = line == QStringLiteral("[Desktop Entry]");
    } else if (inEntry && line.startsWith(QStringLiteral("Exec"))) {
      const qsizetype equals = line.indexOf(QLatin1Char('='));
      // The prefix test also lets longer keys through, so the whole key is compared here. Blanks
      // around the equals sign are allowed: "Exec = app %U" gives "app %U".
      if (equals < 0 || line.left(equals).trimmed() != QStringLiteral("Exec")) continue;
      return line.mid(equals + 1).trimmed();
    }
  }
  return std::nullopt;
}

// Splits an Exec value into arguments as the desktop entry format quotes them: blanks
// separate, double quotes group, and inside them a backslash escapes the next character.
// Nothing for an unterminated quote.
std::optional<QStringList> splitExec(const QString& exec) {
  QStringList arguments;
  QString current;
  // Kept apart from current being empty, so that a pair of quotes with nothing inside still yields
  // an empty argument while a run of blanks yields none. A quoted "/opt/my app/run" followed by %U
  // splits into two arguments.
  bool inArgument = false;
  bool quoted = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
        current += exec[++i];
      } else if (c == QLatin1Char('"')) {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == QLatin1Char('"')) {
      quoted = true;
      inArgument = true;
    } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
      if (inArgument) arguments << current;
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (quoted) return std::nullopt;
  if (inArgument) arguments << current;
  return arguments;
}

}  // namespace

std::optional<std::string> entry() {
  const QString name = QString::fromLatin1(kId) + QStringLiteral(".desktop");
  for (const QString& folder : applicationFolders()) {
    const QFileInfo info(folder + QStringLiteral("/applications/") + name);
    if (info.isFile()) return info.absoluteFilePath().toStdString();
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> command(const std::string& entryPath, const std::string& file) {
  const auto exec = execLine(QString::fromStdString(entryPath));
  if (!exec) return std::nullopt;
  const auto split = splitExec(*exec);
  if (!split || split->isEmpty()) return std::nullopt;

  // Field codes are replaced as whole arguments, so the file name never becomes part of
  // another argument or reaches a shell.
  const QString path = QString::fromStdString(file);
  const QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
  std::vector<std::string> arguments;
  // The file is handed over once: the first file or URL code takes it and later ones are dropped.
  bool placed = false;
  for (const QString& argument : *split) {
    if (argument == QStringLiteral("%f") || argument == QStringLiteral("%F")) {
      if (!placed) arguments.push_back(file);
      placed = true;
    } else if (argument == QStringLiteral("%u") || argument == QStringLiteral("%U")) {
      if (!placed) arguments.push_back(url.toStdString());
      placed = true;
    } else if (argument.size() == 2 && argument[0] == QLatin1Char('%')) {
      // %i, %c, %k and the deprecated codes stand for nothing we pass.
    } else {
      QString plain;
      // Inside a longer argument a doubled percent sign becomes a single one, and another code
      // vanishes with its letter: "--rate=50%%" gives "--rate=50%", "--name=%c" gives "--name=".
      for (qsizetype i = 0; i < argument.size(); ++i) {
        if (argument[i] == QLatin1Char('%') && i + 1 < argument.size()) {
          if (argument[i + 1] == QLatin1Char('%')) plain += QLatin1Char('%');
          ++i;
        } else {
          plain += argument[i];
        }
      }
      arguments.push_back(plain.toStdString());
    }
  }
  // An Exec line without a file or URL code gets the file as its last argument. The result
  // therefore holds at least one element, which addToClaude() relies on when it takes the front as
  // the program.
  if (!placed) arguments.push_back(file);
  return arguments;
}

bool addToClaude(const std::string& applicationFolder) {
  const auto desktop = entry();
  if (!desktop) return false;
  const QString extension = QDir(QString::fromStdString(applicationFolder))
                                .filePath(QStringLiteral("Resources/") + QString::fromLatin1(kExtension));
  if (!QFileInfo(extension).isFile()) return false;
  const auto arguments = command(*desktop, extension.toStdString());
  if (!arguments) return false;
  QStringList rest;
  for (std::size_t i = 1; i < arguments->size(); ++i) rest << QString::fromStdString((*arguments)[i]);
  return QProcess::startDetached(QString::fromStdString(arguments->front()), rest);
}

}  // namespace vantrel::Claude
