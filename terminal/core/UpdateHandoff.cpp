/*
 * Carries out the self-update hand-off: the version test, writing the notice to Update.ini in the
 * program folder, and starting the updater detached. StartUpdate orders the two steps so that the
 * updater starts only after the file has been written.
 */
#include "UpdateHandoff.h"

#include "ExeNames.h"
#include "IniFile.h"

#include <QProcess>
#include <QString>
#include <QStringList>

bool IsNewVersion(const std::string &version, const std::string &installedVersion) {
  return version != installedVersion;
}

void WriteUpdateIni(const std::filesystem::path &programFolder, const TUpdateData &notice) {
  TIniFile ini(programFolder / "Update.ini");
  ini.WriteString("update", "url", notice.url);
  ini.WriteString("update", "version", notice.version);
  ini.UpdateFile();
}

bool StartUpdater(const std::filesystem::path &programFolder) {
  const std::filesystem::path updater = programFolder / ExeName("PlovanUpdateDownload");
  // The full path is the program to run: no shell and no command line to parse.
  return QProcess::startDetached(QString::fromStdString(updater.string()), QStringList());
}

void StartUpdate(const TUpdateData &notice, const std::filesystem::path &programFolder) {
  WriteUpdateIni(programFolder, notice);
  // Reached only when the write did not throw; the start result is dropped.
  StartUpdater(programFolder);
}
