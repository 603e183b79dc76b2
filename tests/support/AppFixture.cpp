/*
 * Wires up the application for tests and carries profile text to and from the disk. MakeApp reads
 * the members at the moment of the call, so paths and pointers must be set before it.
 */
#include "support/AppFixture.h"

#include "platform/FileSystem.h"

AppFixture::AppFixture(const std::string& profileName, const std::string& homeName)
    : m_profilePath(dir / profileName), m_homeDir(dir / homeName) {
  (void)posix.MakeDirectory(m_homeDir);
}

void AppFixture::SetPaths(const std::string& profilePath, const std::string& homeDir) {
  m_profilePath = profilePath;
  m_homeDir = homeDir;
}

std::unique_ptr<CQuorvixApp> AppFixture::MakeApp() {
  AppPlatform platform;
  platform.files = files;
  platform.clock = &clock;
  platform.ui = userInterface;
  platform.serial = serialDevice;
  platform.profilePath = m_profilePath;
  platform.homeDir = m_homeDir;
  return std::make_unique<CQuorvixApp>(platform);
}

// The folder comes first because the constructor makes only the home folder, not the profile's.
void AppFixture::WriteProfile(const std::string& text) {
  (void)posix.MakeDirectory(DirectoryOf(m_profilePath));
  WriteFileBytes(m_profilePath, text);
}

std::string AppFixture::ProfileText() const { return ReadFileBytes(m_profilePath); }
