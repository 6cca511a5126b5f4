/*
 * Keeps the wizard's options, last folder and recent files in Qt's settings between starts, but
 * only when the static switch set by RememberSettings is on at the moment a window loads them.
 * LoadSettings copies that switch into the window, so a later RememberSettings call does not
 * change a window already built, and StoreSettings writes nothing unless the copy is on.
 * AddRecentFile moves a path to the front of a list capped at kRecentFiles, rebuilds the menu and
 * stores at once. ShowRecentFiles turns each entry into a menu action that names the file on page
 * 1.
 */
#include "ui/MainUnit.h"

#include "ui/LocalPaths.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

// What the wizard remembers across starts, in Qt's settings (~/.config/Kessarin/Kessarin.conf):
// the options, the folder of the last file chosen, the damaged files named lately.
namespace kessarin {

namespace {

// The recent-file list is cut back to this many entries after each addition.
constexpr int kRecentFiles = 8;
// Off by default, so a window made without a call to RememberSettings neither reads nor writes
// settings.
bool g_rememberSettings = false;

QSettings Settings()
{
    return QSettings(QStringLiteral("Kessarin"), QStringLiteral("Kessarin"));
}

} // namespace

void TMainForm::RememberSettings(bool remember)
{
    g_rememberSettings = remember;
}

void TMainForm::LoadSettings()
{
    m_remembers = g_rememberSettings;
    if (m_remembers) {
        QSettings settings = Settings();
        const std::pair<QCheckBox*, const char*> options[] = { { CEnglish, "options/notEnglish" },
            { LImage, "options/pictures" }, { CMax, "options/searchMode" }, { CStructure, "options/structure" } };
        for (const auto& [box, key] : options)
            box->setChecked(settings.value(QLatin1String(key), box->isChecked()).toBool());
        m_lastFolder = settings.value(QStringLiteral("lastFolder")).toString();
        m_recentFiles = settings.value(QStringLiteral("recentFiles")).toStringList();
    }
    // Runs even without remembered settings, so the menu is cleared and disabled when the list is
    // empty.
    ShowRecentFiles();
}

void TMainForm::StoreSettings()
{
    if (!m_remembers)
        return;
    QSettings settings = Settings();
    settings.setValue(QStringLiteral("options/notEnglish"), CEnglish->isChecked());
    settings.setValue(QStringLiteral("options/pictures"), LImage->isChecked());
    settings.setValue(QStringLiteral("options/searchMode"), CMax->isChecked());
    settings.setValue(QStringLiteral("options/structure"), CStructure->isChecked());
    settings.setValue(QStringLiteral("lastFolder"), m_lastFolder);
    settings.setValue(QStringLiteral("recentFiles"), m_recentFiles);
}

void TMainForm::AddRecentFile(const QString& path)
{
    // Absolute paths make one file named two ways a duplicate, so removeAll drops the older entry
    // before the path goes to the front; e.g. with 8 entries a new path makes 9 and the oldest is
    // removed.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_recentFiles.removeAll(absolute);
    m_recentFiles.prepend(absolute);
    while (m_recentFiles.size() > kRecentFiles)
        m_recentFiles.removeLast();
    m_lastFolder = QFileInfo(absolute).absolutePath();
    ShowRecentFiles();
    StoreSettings();
}

void TMainForm::ShowRecentFiles()
{
    Recent1->clear();
    for (const QString& path : m_recentFiles) {
        QAction* action = Recent1->addAction(path);
        // The path is captured by value, so each action keeps its own name after the list changes;
        // NameSourceFile refuses it while a run is busy.
        connect(action, &QAction::triggered, this, [this, path] { NameSourceFile(path); });
    }
    Recent1->setEnabled(!m_recentFiles.isEmpty());
}

} // namespace kessarin
