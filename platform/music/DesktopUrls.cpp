/*
 * Decides whether the freedesktop desktop has a handler for a URL's scheme, and opens URLs through
 * an external program. canOpen first maps the URL to a MIME type: x-scheme-handler/<scheme>, or
 * inode/directory for a local folder. It then gathers named and removed applications from the
 * mimeapps.list in the config home and in each data folder. Finally it searches each data folder's
 * applications/ for a named entry file, or for any .desktop entry whose MimeType lists the type.
 * open hands the URL to the launcher, trying xdg-open and then gio.
 */
#include "DesktopUrls.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace music {
namespace {

namespace fs = std::filesystem;

// Returns empty both for an unset variable and for one set to the empty string, so callers treat
// the two alike.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Falls back to the root folder when HOME is unset or empty, so paths built from it stay absolute,
// e.g. "/.config/mimeapps.list".
fs::path home() {
    const std::string h = env("HOME");
    return h.empty() ? fs::path("/") : fs::path(h);
}

// Empty pieces are dropped: "a;;b;" gives {"a","b"} and an empty text gives no parts; this serves
// MimeType lists, association values and XDG_DATA_DIRS alike.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// Strips spaces, tabs and carriage returns at both ends, so CRLF files parse too; an all-blank
// line becomes empty.
std::string trim(std::string text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Whether a desktop entry's [Desktop Entry] group lists the MIME type and the entry is not hidden.
bool entryHandles(const fs::path& file, const std::string& mime) {
    // A file that cannot be opened reads as empty, so its entry simply does not handle the type.
    std::ifstream in(file);
    std::string line;
    bool inEntry = false;
    bool handles = false;
    bool hidden = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (!line.empty() && line.front() == '[') {
            // Every group header switches tracking, so only keys inside [Desktop Entry] count and
            // MimeType lines of other groups are ignored.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if (key == "MimeType") {
            // Each listed type must match exactly and case-sensitively, e.g.
            // "x-scheme-handler/spotify;" matches the mime "x-scheme-handler/spotify".
            for (const auto& type : split(value, ';')) handles = handles || type == mime;
        } else if (key == "Hidden" && value == "true") {
            hidden = true;
        }
    }
    return handles && !hidden;
}

// mimeapps.list: the applications named for the type under [Default Applications] and [Added Associations],
// and those under [Removed Associations].
void readAssociations(const fs::path& file, const std::string& mime, std::vector<std::string>& added,
                      std::vector<std::string>& removed) {
    // A missing file appends nothing.
    std::ifstream in(file);
    std::string line;
    std::string group;
    while (std::getline(in, line)) {
        line = trim(line);
        if (!line.empty() && line.front() == '[') {
            // Lines before any header keep the group empty, so they land in neither list.
            group = line;
            continue;
        }
        const auto eq = line.find('=');
        // The trimmed key must equal the MIME type exactly; lines without '=' and other keys are
        // skipped.
        if (eq == std::string::npos || trim(line.substr(0, eq)) != mime) continue;
        // Appends to lists shared across all files read, in the order the files are read;
        // duplicates are kept.
        for (const auto& app : split(trim(line.substr(eq + 1)), ';')) {
            if (group == "[Removed Associations]") {
                removed.push_back(app);
            } else if (group == "[Default Applications]" || group == "[Added Associations]") {
                added.push_back(app);
            }
        }
    }
}

}  // namespace

// One process-wide instance with the default launcher, built on the first call.
DesktopUrls& DesktopUrls::shared() {
    static FreedesktopUrls urls;
    return urls;
}

FreedesktopUrls::FreedesktopUrls()
    : FreedesktopUrls([](const std::string& program, const std::vector<std::string>& arguments) {
          // The program is looked up on PATH first; a missing program answers false, so open can
          // try the next one.
          const QString path = QStandardPaths::findExecutable(QString::fromStdString(program));
          if (path.isEmpty()) return false;
          QStringList list;
          for (const auto& argument : arguments) list << QString::fromStdString(argument);
          // The URL reaches the program as one list argument and is never split or interpreted.
          return QProcess::startDetached(path, list);
      }) {}

FreedesktopUrls::FreedesktopUrls(Launcher launcher) : launcher_(std::move(launcher)) {}

std::string FreedesktopUrls::scheme(const std::string& url) {
    const auto colon = url.find(':');
    // No colon, or a leading one as in ":foo", means no scheme.
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return {};
    for (char& c : scheme) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
        c = static_cast<char>(std::tolower(u));
    }
    return scheme;
}

std::vector<fs::path> FreedesktopUrls::dataFolders() {
    std::vector<fs::path> folders;
    const std::string dataHome = env("XDG_DATA_HOME");
    // The data home comes first, so the user's own entries take precedence; it defaults to
    // ~/.local/share.
    folders.push_back(dataHome.empty() ? home() / ".local" / "share" : fs::path(dataHome));
    std::string dataDirs = env("XDG_DATA_DIRS");
    // Used when unset or empty; the list's order is kept and empty pieces from "::" are dropped.
    if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
    for (const auto& dir : split(dataDirs, ':')) folders.emplace_back(dir);
    return folders;
}

bool FreedesktopUrls::canOpen(const std::string& url) const {
    const std::string s = scheme(url);
    if (s.empty()) return false;
    std::string mime = "x-scheme-handler/" + s;
    if (s == "file") {
        // A folder goes to the file manager, the program for its content type.
        const QUrl parsed(QString::fromStdString(url));
        std::error_code error;
        // The error_code overload turns a missing or unreadable path into "not a folder" instead
        // of throwing; a file URL of a regular file keeps x-scheme-handler/file.
        if (parsed.isLocalFile() && fs::is_directory(fs::path(parsed.toLocalFile().toStdString()), error)) {
            mime = "inode/directory";
        }
    }
    std::vector<std::string> added;
    std::vector<std::string> removed;
    const std::string configHome = env("XDG_CONFIG_HOME");
    // The user's config list is read first, then each data folder's; all of them feed the same
    // added and removed lists.
    readAssociations((configHome.empty() ? home() / ".config" : fs::path(configHome)) / "mimeapps.list", mime, added,
                     removed);
    const auto folders = dataFolders();
    for (const auto& folder : folders)
        readAssociations(folder / "applications" / "mimeapps.list", mime, added, removed);
    std::error_code error;
    for (const auto& folder : folders) {
        const fs::path applications = folder / "applications";
        // Data folders without an applications/ folder are skipped.
        if (!fs::is_directory(applications, error)) continue;
        // A named association counts when its entry exists.
        for (const auto& app : added) {
            // A name removed in any list read is never counted, even when another list adds it;
            // the named entry is looked for directly in this folder's applications/, not in
            // subfolders.
            if (std::find(removed.begin(), removed.end(), app) == removed.end() &&
                fs::is_regular_file(applications / app, error)) {
                return true;
            }
        }
        // The scan recurses into subfolders and ends on the first iteration error, leaving the
        // rest of this folder unsearched.
        for (fs::recursive_directory_iterator it(applications, fs::directory_options::skip_permission_denied, error),
             end;
             !error && it != end; it.increment(error)) {
            if (it->path().extension() != ".desktop" || !it->is_regular_file(error)) continue;
            // The id checked against removed names is the bare file name, even for an entry in a
            // subfolder.
            const std::string id = it->path().filename().string();
            if (std::find(removed.begin(), removed.end(), id) != removed.end()) continue;
            if (entryHandles(it->path(), mime)) return true;
        }
    }
    return false;
}

bool FreedesktopUrls::open(const std::string& url) {
    if (scheme(url).empty()) return false;
    // gio is tried only when xdg-open could not be started; a started xdg-open counts as success
    // whatever it then does.
    if (launcher_("xdg-open", {url})) return true;
    return launcher_("gio", {"open", url});
}

}  // namespace music
