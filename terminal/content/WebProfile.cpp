/*
 * Builds the terminal's single named web profile on the first call and caches it in a
 * function-static pointer, so the folder passed on later calls is ignored. Its storage, cache and
 * download paths sit under the folder WebDataFolder derives. Its settings block new windows, file
 * access and plugins, and let media start without a gesture.
 */
#include "WebProfile.h"

#include <QCoreApplication>
#include <QString>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

std::filesystem::path WebDataFolder(const std::filesystem::path &programDir) { return programDir / "Chrome"; }

QWebEngineProfile *KestrovWebProfile(const std::filesystem::path &programDir) {
  // A plain static with no lock, so the first call and every later one must come from the GUI
  // thread.
  static QWebEngineProfile *profile = nullptr;
  if (profile) return profile;

  std::filesystem::path folder = programDir;
  // An empty folder means the executable's folder as Qt reports it.
  if (folder.empty()) folder = QCoreApplication::applicationDirPath().toStdString();
  const std::filesystem::path data = WebDataFolder(folder);

  // Parented to the application so it goes before WebEngine shuts down.
  profile = new QWebEngineProfile(QStringLiteral("KestrovShow"), QCoreApplication::instance());
  profile->setPersistentStoragePath(QString::fromStdString((data / "Storage").string()));
  profile->setCachePath(QString::fromStdString((data / "Cache").string()));
  profile->setDownloadPath(QString::fromStdString((data / "Downloads").string()));
  profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  profile->setSpellCheckEnabled(false);

  QWebEngineSettings *settings = profile->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
  settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, true);
  // Media in a page may start playing without any click or key press.
  settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  return profile;
}
