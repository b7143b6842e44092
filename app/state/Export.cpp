/*
 * Turns a report into one of three forms of bytes and stores them where the user chooses. save()
 * drives the path: it proposes a name, asks for a place, lets data() pick the encoder for the
 * format, stores the result and reveals it. The encoders share the path helpers, the date helpers
 * and the wording functions, and they change nothing in the report. Text is made harmless to its
 * target form at the point of insertion: escaped() for the page, cell() for the spreadsheet, and
 * the JSON library for the data.
 */
#include "app/state/Export.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

#include "app/state/LinkedFiles.h"
#include "app/state/Wording.h"
#include "core/platform/Bytes.h"
#include "core/platform/Json.h"
#include "core/platform/SafeFiles.h"

namespace vantrel::exports {
namespace {

QString exportToQ(const std::string& text) { return QString::fromStdString(text); }

// The UTC moment that internetTime(), longDateShortTime() and proposedName() all start from, so
// the three agree on the second.
QDateTime moment(Date date) {
  // Whole seconds, rounded down, as the stored forms and the file name agree on. Dates
  // come from stored files: anything beyond ±300,000 years is held there, as the wording
  // holds it, and a date that is no number counts as the epoch.
  constexpr double kFar = 1e13;
  const double seconds = unixFromDate(date);
  // NaN is replaced first because clamp would pass it through, and the clamp comes before the cast
  // because converting a double outside the integer's range is undefined. The floor goes downwards
  // also before the epoch: -0.5 becomes -1, not 0.
  const double held = std::isnan(seconds) ? 0.0 : std::clamp(std::floor(seconds), -kFar, kFar);
  return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(held), QTimeZone::utc());
}

// 2025-03-07T14:05:09Z
std::string internetTime(Date date) {
  // The quoted 'T' and 'Z' are literal letters in the format. The fixed Z is true only because
  // moment() gives UTC.
  return moment(date).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toStdString();
}

// The locale's long date without the weekday, then " at " and its short time, in the
// local time zone: March 7, 2025 at 3:05 PM.
QString longDateShortTime(Date date) {
  const QLocale locale;
  const QDateTime local = moment(date).toLocalTime();
  QString dateForm = locale.dateFormat(QLocale::LongFormat);
  // The pattern is edited before formatting, so the weekday never has to be found in translated
  // text: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy".
  for (const char* weekday : {"dddd, ", "dddd "}) dateForm.remove(QString::fromLatin1(weekday));
  return locale.toString(local.date(), dateForm) + QStringLiteral(" at ") +
         locale.toString(local.time(), QLocale::ShortFormat);
}

// Makes text fit for element content and double-quoted attributes. Apply it exactly once per text:
// a second pass would show the entities themselves.
QString escaped(QString text) {
  // The ampersand must go first. Replaced later, it would also hit the entities made by the other
  // steps, turning "<" into "&amp;lt;".
  text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
  text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
  text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
  text.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
  return text;
}

// Path components as the file manager names them: a trailing "/" does not count, and
// the parent of a top-level item is "/".
std::string trimmed(const std::string& path) {
  // The size check in the loop below keeps one slash, so "/a/b//" gives "/a/b" and "///" gives "/"
  // instead of an empty path.
  std::string trimmedPath = path;
  while (trimmedPath.size() > 1 && trimmedPath.back() == '/') trimmedPath.pop_back();
  return trimmedPath;
}

// "/a/b/" gives "b", "/" gives "/", and a path without any slash comes back whole.
std::string lastComponent(const std::string& path) {
  const std::string whole = trimmed(path);
  if (whole == "/") return whole;
  const auto slash = whole.rfind('/');
  return slash == std::string::npos ? whole : whole.substr(slash + 1);
}

// "/a/b/" gives "/a" and "/a" gives "/". A bare name such as "b" has no parent to show and gives
// an empty string.
std::string parentOf(const std::string& path) {
  const std::string whole = trimmed(path);
  const auto slash = whole.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return whole.substr(0, slash);
}

// A spreadsheet cell: quoted, quotes doubled, and an apostrophe before a first
// character that a spreadsheet would take for the start of a formula.
QString cell(const QString& text) {
  static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
  QString out = QStringLiteral("\"");
  // The apostrophe goes inside the quotes, as part of the cell's value: =1+1 is written as
  // "'=1+1". An empty text is checked first because front() needs at least one character.
  if (!text.isEmpty() && kFormulaStarts.contains(text.front())) out += QLatin1Char('\'');
  // QString::replace works in place, so it runs on a copy of the caller's text. A value a"b comes
  // out as "a""b".
  out += QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\""));
  out += QLatin1Char('"');
  return out;
}

// Writes one row per pair of file and project: a file used by two projects takes two rows, and one
// without projects takes none. The header goes through the same quoting as the data.
QByteArray csv(const Report& report) {
  QString rows;
  const auto row = [&rows](const QString& a, const QString& b, const QString& c) {
    rows += cell(a) + QLatin1Char(',') + cell(b) + QLatin1Char(',') + cell(c) + QStringLiteral("\r\n");
  };
  row(QStringLiteral("Standing"), QStringLiteral("File"), QStringLiteral("Used by"));
  for (const auto& file : report.each()) {
    for (const auto& project : file.projects)
      row(standingTitle(file.standing), exportToQ(file.path), exportToQ(project));
  }
  // The three leading bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise
  // the encoding; without it, accented names may be read in a local code page.
  return QByteArray("\xEF\xBB\xBF") + rows.toUtf8();
}

QByteArray jsonData(const Report& report) {
  // Created as an array explicitly because a default Json value is null: a report without files
  // then gives [] and readers can loop over it unconditionally. The same holds for notChecked
  // below.
  json::Json files = json::Json::array();
  for (const auto& file : report.each()) {
    files.push_back(
        {{"standing", standingTitle(file.standing).toStdString()}, {"path", file.path}, {"projects", file.projects}});
  }
  json::Json notChecked = json::Json::array();
  for (const auto& line : notCheckedLines(report)) notChecked.push_back(line.toStdString());
  // nlohmann's objects keep their keys sorted, and it leaves "/" as it is.
  const json::Json all = {{"folder", report.root},
                          {"checked", internetTime(report.checked)},
                          {"summary", summaryLine(report).toStdString()},
                          {"projects", report.projects},
                          {"files", std::move(files)},
                          {"notChecked", std::move(notChecked)}};
  // Indents by two spaces. The dump throws when a string is not valid UTF-8, which save() catches
  // and shows.
  const std::string text = all.dump(2);
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The page carries its style inside itself and needs no other file. The print rule redefines the
// same colour variables and must stay after the first :root line, since among equal selectors the
// later one wins.
constexpr const char* kStyle[] = {
    ":root{--ground:#191816;--line:#2e2b27;--text:#ece8e0;--text2:#aca69c;--muted:#958f85}",
    "@media print{:root{--ground:#fff;--line:#ddd;--text:#111;--text2:#444;--muted:#666}}",
    "body{margin:0;background:var(--ground);color:var(--text);font:14px/1.5 -apple-system,\"Helvetica "
    "Neue\",Arial,sans-serif}",
    "main{max-width:860px;margin:0 auto;padding:48px 24px}",
    "h1{font-size:28px;font-weight:500;letter-spacing:-.01em;margin:8px 0}",
    ".top,i,li span{font-family:ui-monospace,Menlo,monospace;font-size:12px;color:var(--muted);overflow-wrap:"
    "anywhere}",
    "p{color:var(--text2);margin:0 0 12px}.not{border-top:1px solid var(--line);padding-top:16px;margin-top:24px}",
    "details{border-top:1px solid var(--line);padding:12px 0}summary{cursor:pointer;display:flex;justify-content:"
    "space-between}i{font-style:normal;color:var(--text)}",
    "ul{list-style:none;margin:0;padding:0}li{border-top:1px solid var(--line);padding:8px 0}b{font-weight:400;"
    "overflow-wrap:anywhere}li span{display:block}",
};

// Shows the file's name, then its folder, then the names of its projects without their folders.
// The user names are joined before escaping, so one call covers them all.
QString item(const Report::File& file) {
  QStringList users;
  for (const auto& project : file.projects) users << exportToQ(lastComponent(project));
  return QStringLiteral("<li><b>") + escaped(exportToQ(lastComponent(file.path))) + QStringLiteral("</b><span>") +
         escaped(exportToQ(parentOf(file.path))) + QStringLiteral("</span><span>Used by ") +
         escaped(users.join(QStringLiteral(", "))) + QStringLiteral("</span></li>");
}

// Groups the items by standing in one pass, then walks allStandings, which alone sets the order of
// the sections. Inside a section the files keep the report's order.
QStringList sections(const Report& report) {
  std::map<std::int64_t, QStringList> groups;
  for (const auto& file : report.each()) groups[Report::raw(file.standing)] << item(file);
  QStringList out;
  for (const auto standing : Report::allStandings) {
    const auto found = groups.find(Report::raw(standing));
    // A standing without files gets no section, so the count shown is at least 1.
    if (found == groups.end()) continue;
    const QStringList& items = found->second;
    out << QStringLiteral("<details") + (standingOpens(standing) ? QStringLiteral(" open") : QString()) +
               QStringLiteral("><summary>") + standingTitle(standing) + QStringLiteral("<i>") +
               QString::number(items.size()) + QStringLiteral("</i></summary><p>") + standingAdvice(standing) +
               QStringLiteral(".</p><ul>\n") + items.join(QLatin1Char('\n')) + QStringLiteral("\n</ul></details>");
  }
  return out;
}

}  // namespace

// The switch has no default, so compilers can warn when a new format is left out here; the empty
// result is reached only by a value outside the enum.
QString extension(Export format) {
  switch (format) {
    case Export::html:
      return QStringLiteral("html");
    case Export::csv:
      return QStringLiteral("csv");
    case Export::json:
      return QStringLiteral("json");
  }
  return {};
}

QString menuItem(Export format) {
  switch (format) {
    case Export::html:
      return QStringLiteral("A page to share…");
    case Export::csv:
      return QStringLiteral("A spreadsheet…");
    case Export::json:
      return QStringLiteral("Data for other tools…");
  }
  return {};
}

// Builds the page from the top down as one string. The output of sections() goes in unescaped
// because it is markup whose paths item() has already escaped; the other report texts are escaped
// here.
QString html(const Report& report) {
  const QString name = escaped(exportToQ(report.name));
  QStringList style;
  for (const char* line : kStyle) style << QString::fromUtf8(line);
  const QString second = linkedFiles::secondLine(report);
  const QStringList notChecked = notCheckedLines(report);
  QString page = QStringLiteral(
                     "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><meta name=\"viewport\" "
                     "content=\"width=device-width\"><title>Vantrel · ") +
                 name + QStringLiteral("</title>\n<style>\n") + style.join(QLatin1Char('\n')) +
                 QStringLiteral("\n</style><main><div class=\"top\">") + name + QStringLiteral(" · checked ") +
                 escaped(longDateShortTime(report.checked)) + QStringLiteral("</div>\n<h1>") +
                 escaped(summaryLine(report)) + QStringLiteral("</h1><p>") + escaped(second) +
                 QStringLiteral("</p>\n") + sections(report).join(QLatin1Char('\n')) + QLatin1Char('\n');
  // The paragraph is left out entirely when everything was checked. Two lines "a" and "b" read
  // "Not checked: a, b."
  if (!notChecked.isEmpty()) {
    page += QStringLiteral("<p class=\"not\">Not checked: ") + escaped(notChecked.join(QStringLiteral(", "))) +
            QStringLiteral(".</p>");
  }
  return page + QStringLiteral("</main></html>");
}

QByteArray data(Export format, const Report& report) {
  switch (format) {
    case Export::html:
      return html(report).toUtf8();
    case Export::csv:
      return csv(report);
    case Export::json:
      return jsonData(report);
  }
  return {};
}

// A slash in the name would be taken for a folder, so "Jobs/2025" checked on 2025-03-07 gives
// "Vantrel, Jobs-2025, 2025-03-07.csv". The day is the UTC one and can differ from the local date
// printed on the page.
QString proposedName(Export format, const Report& report) {
  return QStringLiteral("Vantrel, ") + exportToQ(report.name).replace(QLatin1Char('/'), QLatin1Char('-')) +
         QStringLiteral(", ") + moment(report.checked).toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('.') +
         extension(format);
}

void save(Export format, const Report& report, Dialogs& dialogs) {
  const auto path = dialogs.saveFile(proposedName(format, report).toStdString(), extension(format).toStdString());
  if (!path) return;
  try {
    // Encoding stays inside the try together with storing, since it can throw too. It finishes
    // before the file is touched, so a report that cannot be encoded writes nothing.
    const QByteArray bytes = data(format, report);
    SafeFiles::storeWhole(*path, view(bytes.toStdString()));
  } catch (const std::exception& error) {
    dialogs.alert(error.what());
    return;
  }
  // Reached only after the store succeeded; a failure has already returned after its alert.
  dialogs.reveal(*path);
}

}  // namespace vantrel::exports
