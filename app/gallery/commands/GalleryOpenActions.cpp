/*
 * Opens photos by several routes that end alike: a menu item or command copies the record,
 * withPreparedFile settles which file on disk to use, and that file goes to Qt, a launched
 * application or the file manager. The editor is the exception, reached through a host callback
 * with the record itself. Counterparts arrive asynchronously while the menu builders read them
 * without waiting, so a lookup has to finish before a menu is built for the pair to show in it.
 * Menu closures and coroutines can outlast this object and check a QPointer before using it.
 */
#include "app/gallery/commands/GalleryOpenActions.h"

#include <filesystem>

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QUrl>

#include "app/fileimport/common/CompanionApplication.h"
#include "app/gallery/menus/ClosureMenuItem.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/menus/GalleryAlerts.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/operationlog/logviewer/FileManagerReveal.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

// File names are bytes in the file system's encoding, so they go through Qt's file name decoding;
// QString::fromStdString would assume UTF-8. openWithChosenApplication makes the opposite trip
// with encodeName.
QString displayPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// A missing or empty extension gives no kind at all, which is distinct from `other`, the kind of
// an extension that is present.
std::optional<coreapi::ImageKind> kindOf(const std::optional<std::string>& extension)
{
    if (!extension || extension->empty())
        return std::nullopt;
    return coreapi::classifyImageKind(*extension);
}

// The applications offered for a file: the freedesktop list, then the companion application
// when it takes the file's kind (any image kind) and is installed by the rule "Open in Vantelle"
// follows: an entry that is hidden, or names no program that runs, offers nothing here either.
std::vector<platform::DesktopApplication> openWithApplications(const std::optional<std::string>& extension)
{
    std::vector<platform::DesktopApplication> applications = platform::applicationsForExtension(extension.value_or(""));
    const std::optional<coreapi::ImageKind> kind = kindOf(platform::normalizedExtension(extension.value_or("")));
    // The companion is tried only for image kinds and only when its program was found; otherwise
    // the freedesktop list stands as it is.
    if (!kind || *kind == coreapi::ImageKind::other || !companionAppProgram())
        return applications;
    if (std::optional<platform::DesktopApplication> companion = platform::applicationWithDesktopId(platform::kVantelleDesktopId))
        return platform::appendingApplication(std::move(applications), std::move(*companion));
    // Reached when the companion's program was found but no desktop entry carries its id.
    return applications;
}

// fs::equivalent sees through symlinks but fails when a path cannot be read. The textual
// comparison then decides, so "/a/../b/x.desktop" still matches "/b/x.desktop".
bool sameEntry(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    if (fs::equivalent(a, b, error))
        return true;
    return a.lexically_normal() == b.lexically_normal();
}

void openFailed(QWidget* parent, const QString& message)
{
    presentOpenForEditingFailure(parent, message);
}

}  // namespace

QString fileKindLabel(coreapi::ImageKind kind, const std::optional<std::string>& fileExtension)
{
    switch (kind) {
    case coreapi::ImageKind::raw:
        return fileExtension && !fileExtension->empty() ? QString::fromStdString(*fileExtension).toUpper()
                                                        : QStringLiteral("RAW");
    case coreapi::ImageKind::jpeg: return QStringLiteral("JPEG");
    case coreapi::ImageKind::other: return QStringLiteral("File");
    case coreapi::ImageKind::heif: return QStringLiteral("HEIF");
    case coreapi::ImageKind::dng: return QStringLiteral("DNG");
    case coreapi::ImageKind::psd: return QStringLiteral("PSD");
    case coreapi::ImageKind::tiff: return QStringLiteral("TIFF");
    case coreapi::ImageKind::png: return QStringLiteral("PNG");
    }
    // Reached only by a value outside the enumerators. Without a `default` in the switch,
    // compilers can warn when a new kind has no label.
    return QStringLiteral("File");
}

// The lambdas and the routes reference point into objects owned elsewhere, so the view, the
// preferences and the routes must outlive this object.
GalleryOpenActions::GalleryOpenActions(PhotosView& view, platform::Preferences& preferences,
                                       const GalleryActionRoutes& routes, QObject* parent)
    : QObject(parent)
    , m_host{.window = [tab = &view] { return tab->window(); },
             .openInEditor =
                 [tab = &view](const coreapi::ImageRecord& record, bool pairsAsOne) {
                     // The hook is looked at when a photo is opened, not at construction, so it
                     // may be set later; while it is unset the call does nothing.
                     if (tab->hooks().openInEditor)
                         tab->hooks().openInEditor(record, pairsAsOne);
                 },
             .otherDivider = OtherDivider::whenListed}
    , m_preferences(preferences)
    , m_routes(routes)
{
}

// m_routes binds to the object m_ownRoutes holds. Members are initialised in declaration order, so
// m_ownRoutes must stay declared before m_routes in the header.
GalleryOpenActions::GalleryOpenActions(Host host, platform::Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_preferences(preferences)
    , m_ownRoutes(std::make_unique<GalleryActionRoutes>())
    , m_routes(*m_ownRoutes)
{
    // Read from m_host, because the parameter `host` has already been moved from.
    m_ownRoutes->editableFiles = m_host.editableFiles;
}

// Defined here because the header only forward-declares GalleryActionRoutes, and unique_ptr needs
// the complete type to delete it.
GalleryOpenActions::~GalleryOpenActions() = default;

// Marking the path as looked up keeps a later prefetch from asking for this photo again.
void GalleryOpenActions::setCounterpart(const std::string& filePath, coreapi::ImageRecord counterpart)
{
    m_lookedUp.insert(filePath);
    m_counterparts[filePath] = std::move(counterpart);
}

// Both containers go together: a path left in m_lookedUp would never be asked for again, and a
// lookup still running would store its answer for the old page.
void GalleryOpenActions::clearCounterparts()
{
    m_counterparts.clear();
    m_lookedUp.clear();
}

void GalleryOpenActions::prefetchCounterparts(const std::vector<coreapi::ImageRecord>& records)
{
    std::vector<std::string> paths;
    // Paths are marked before the answer comes, so repeats and lookups still under way are
    // skipped: for a, b, a with b already marked, only a is asked for, once. A photo found to have
    // no counterpart also stays marked until the next clear.
    for (const coreapi::ImageRecord& record : records)
        if (m_lookedUp.insert(record.filePath).second)
            paths.push_back(record.filePath);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    if (!paths.empty())
        lookUpCounterparts(std::move(paths));
}

QCoro::Task<void> GalleryOpenActions::lookUpCounterparts(std::vector<std::string> paths)
{
    QPointer self(this);
    auto looking = coreapi::findDuplicateImagesForPaths(std::move(paths));
    std::vector<coreapi::CounterpartImage> found = co_await looking;
    if (!self)
        co_return;
    // A page load meanwhile forgot the lookup; its answers belong to no page now.
    for (coreapi::CounterpartImage& match : found)
        if (m_lookedUp.contains(match.filePath))
            m_counterparts[match.filePath] = std::move(match.counterpart);
}

// Only a counterpart of kind `raw` replaces the photo. A JPEG paired with a NEF yields the NEF's
// record; paired with a file of kind `dng`, or not looked up yet, it yields itself.
coreapi::ImageRecord GalleryOpenActions::editorTarget(const coreapi::ImageRecord& record) const
{
    const std::optional<coreapi::ImageKind> kind = kindOf(record.fileExtension);
    if (!kind || (*kind != coreapi::ImageKind::jpeg && *kind != coreapi::ImageKind::heif))
        return record;
    const auto found = m_counterparts.find(record.filePath);
    if (found == m_counterparts.end() || kindOf(found->second.fileExtension) != coreapi::ImageKind::raw)
        return record;
    return found->second;
}

std::optional<platform::DesktopApplication> GalleryOpenActions::preferredEditor(const coreapi::ImageRecord& target) const
{
    const std::optional<coreapi::ImageKind> kind = kindOf(target.fileExtension);
    if (!kind || *kind == coreapi::ImageKind::other)
        return std::nullopt;
    // DNG shares the RAW preference; all other image kinds, PNG, TIFF and PSD included, follow
    // "defaultJpegEditor".
    const bool raw = *kind == coreapi::ImageKind::raw || *kind == coreapi::ImageKind::dng;
    const std::string chosen = m_preferences.stringValue(raw ? "defaultRawEditor" : "defaultJpegEditor").value_or("");
    if (chosen.empty())
        return std::nullopt;
    std::error_code error;
    // The preference can outlive the application it names. The error_code overload turns a failed
    // check into "no editor" instead of an exception.
    if (!fs::exists(chosen, error))
        return std::nullopt;
    // The same entry, or one of the same id that a folder of higher rank holds in its place.
    const std::optional<std::string> chosenId = platform::desktopIdOf(chosen);
    // The extension is set here, since kindOf returned a kind for it above.
    for (platform::DesktopApplication& application : platform::applicationsForExtension(*target.fileExtension))
        if (sameEntry(application.desktopFile, chosen) || (chosenId && application.desktopId == *chosenId))
            return std::move(application);
    // An entry must be listed for the file's type. A program picked with "Other…" declares no
    // types, so no listing can hold it: it is offered for every kind the preference covers.
    if (fs::path(chosen).extension() == ".desktop")
        return std::nullopt;
    return platform::applicationAtPath(chosen);
}

// The target is settled when the menu is built, so a counterpart that arrives while the menu is
// open does not change the item. For a JPEG with a known NEF the title reads "Open NEF in …", or
// "Open RAW in …" by kind.
QAction* GalleryOpenActions::defaultEditorMenuItem(const coreapi::ImageRecord& record, QObject* parent,
                                                   PairWording wording)
{
    const coreapi::ImageRecord target = editorTarget(record);
    std::optional<platform::DesktopApplication> editor = preferredEditor(target);
    if (!editor)
        return nullptr;
    const std::optional<std::string> extension =
        wording == PairWording::byKind ? std::nullopt : target.fileExtension;
    const QString title = QStringLiteral("Open ") + fileKindLabel(*kindOf(target.fileExtension), extension) +
                          QStringLiteral(" in ") + editor->name;
    QPointer self(this);
    return new ClosureMenuItem(title, [self, target, application = std::move(*editor)] {
        if (self)
            self->open(target, application);
    }, parent);
}

QMenu* GalleryOpenActions::openWithMenu(const coreapi::ImageRecord& record, QWidget* parent,
                                        std::optional<OtherDivider> divider)
{
    const OtherDivider rule = divider.value_or(m_host.otherDivider);
    auto* menu = new QMenu(QStringLiteral("Open With"), parent);
    QPointer self(this);
    const std::vector<platform::DesktopApplication> applications = openWithApplications(record.fileExtension);
    // Each closure owns copies of the record and the application, because the list and the
    // caller's record may be gone when the item is chosen.
    for (const platform::DesktopApplication& application : applications)
        menu->addAction(new ClosureMenuItem(application.name, [self, record, application] {
            if (self)
                self->open(record, application);
        }, menu));
    // With no application listed, `whenListed` leaves "Other…" alone in the menu, while `always`
    // still puts a separator above it.
    if (!applications.empty() || rule == OtherDivider::always)
        menu->addSeparator();
    if (rule == OtherDivider::always)
        menu->setSeparatorsCollapsible(false);  // a leading divider shows too
    menu->addAction(new ClosureMenuItem(QStringLiteral("Other…"), [self, record] {
        if (self)
            self->openWithChosenApplication(record);
    }, menu));
    return menu;
}

QAction* GalleryOpenActions::pairOpenMenuItem(const coreapi::ImageRecord& record, QMenu* parent, PairWording wording)
{
    const auto found = m_counterparts.find(record.filePath);
    if (found == m_counterparts.end())
        return nullptr;
    // This reference into the map is used only while the menus are built; their closures hold
    // copies, so clearing the counterparts later does not affect an open menu.
    const coreapi::ImageRecord& counterpart = found->second;
    const std::optional<coreapi::ImageKind> own = kindOf(record.fileExtension);
    const std::optional<coreapi::ImageKind> other = kindOf(counterpart.fileExtension);
    if (!own || !other || *own == coreapi::ImageKind::other || *other == coreapi::ImageKind::other)
        return nullptr;
    const bool byKind = wording == PairWording::byKind;
    const QString a = fileKindLabel(*own, byKind ? std::nullopt : record.fileExtension);
    const QString b = fileKindLabel(*other, byKind ? std::nullopt : counterpart.fileExtension);
    // `+` binds tighter than `?:`, so the by-kind title is the fixed text whichever file comes
    // first, and the labels join only the other one, such as "Open JPEG / Open NEF".
    auto* pair = new QMenu(byKind ? QStringLiteral("Open RAW / Open JPEG") : QStringLiteral("Open ") + a + QStringLiteral(" / Open ") + b,
                           parent);
    QMenu* first = openWithMenu(record, pair);
    first->setTitle(QStringLiteral("Open ") + a + QStringLiteral(" (") + displayPath(record.fileName) + QStringLiteral(")"));
    pair->addMenu(first);
    QMenu* second = openWithMenu(counterpart, pair);
    second->setTitle(QStringLiteral("Open ") + b + QStringLiteral(" (") + displayPath(counterpart.fileName) +
                     QStringLiteral(")"));
    pair->addMenu(second);
    // The action belongs to `pair`, which `parent` owns; the caller only has to add it to a menu.
    return pair->menuAction();
}

// Passes the record unchanged, not the result of editorTarget, along with the pairing preference
// as it is at this moment.
void GalleryOpenActions::openInEditor(const coreapi::ImageRecord& record)
{
    if (m_host.openInEditor)
        m_host.openInEditor(record, m_preferences.boolValue("showRawJpegPairsAsOne"));
}

// A directory or an unreadable path counts as not found too, and the alert is shown before
// returning empty.
std::optional<std::string> GalleryOpenActions::preparedFile(const coreapi::ImageRecord& record)
{
    std::error_code error;
    if (fs::is_regular_file(record.filePath, error))
        return record.filePath;
    openFailed(hostWindow(), QStringLiteral("The file “%1” could not be found.").arg(displayPath(record.fileName)));
    return std::nullopt;
}

QWidget* GalleryOpenActions::hostWindow() const
{
    return m_host.window ? m_host.window() : nullptr;
}

// The parameters are taken by value because the coroutine may be suspended after the caller's
// objects are gone. Without an editableFiles route it never waits, and `use` runs before the call
// returns.
QCoro::Task<void> GalleryOpenActions::withPreparedFile(coreapi::ImageRecord record,
                                                       std::function<void(std::string file)> use)
{
    if (m_routes.editableFiles) {
        QPointer self(this);
        auto preparing = m_routes.editableFiles({record});
        const std::vector<std::string> files = co_await std::move(preparing);
        if (!self || files.empty())
            co_return;  // left out: the user has been told, or called it off
        // Only the path changes. fileName stays, so an alert from preparedFile still names the
        // photo the user chose.
        record.filePath = files.front();
    }
    if (const std::optional<std::string> file = preparedFile(record))
        use(*file);
}

void GalleryOpenActions::openWithDefaultApplication(const coreapi::ImageRecord& record)
{
    withPreparedFile(record, [](std::string file) {
        // Under a sandbox Qt goes through the OpenURI portal; a failure is dropped, as the system's is.
        QDesktopServices::openUrl(QUrl::fromLocalFile(displayPath(file)));
    });
}

// The application is copied into the callback, which may run after the caller's reference has
// ended. A failed start is only logged; the user sees no alert.
void GalleryOpenActions::open(const coreapi::ImageRecord& record, const platform::DesktopApplication& application)
{
    withPreparedFile(record, [application](std::string file) {
        if (!platform::launchDesktopApplication(application, file))
            platform::Logger(std::string(platform::kAppLogSubsystem), "Gallery")
                .notice("Could not start \"" + application.desktopFile.string() + "\" for a photo.");
    });
}

void GalleryOpenActions::openWithChosenApplication(const coreapi::ImageRecord& record)
{
    std::optional<fs::path> chosen;
    // A route, when set, replaces the file dialog altogether, and an empty result from it counts
    // as a cancel.
    if (m_routes.chooseApplication) {
        chosen = m_routes.chooseApplication(hostWindow());
    } else {
        const QString file = QFileDialog::getOpenFileName(hostWindow(), QStringLiteral("Choose Application"),
                                                          QStringLiteral("/usr/share/applications"),
                                                          QStringLiteral("Applications (*.desktop);;All Files (*)"));
        if (!file.isEmpty())
            chosen = fs::path(QFile::encodeName(file).toStdString());
    }
    if (!chosen)
        return;
    // A choice that cannot be read as an application ends quietly. The choice serves this one
    // opening and is not written to the preferences.
    if (std::optional<platform::DesktopApplication> application = platform::applicationAtPath(*chosen))
        open(record, *application);
}

void GalleryOpenActions::revealInFileManager(const coreapi::ImageRecord& record)
{
    // The qualified name is needed: inside this class the plain name finds the member function,
    // which takes a record.
    withPreparedFile(record, [](std::string file) { ::ovelmere::revealInFileManager({file}); });
}

}  // namespace ovelmere
