// main() of the GUI test programs: a QApplication on the offscreen platform, with the
// program's resources and dialog colours, around the GoogleTest run.
#include <QApplication>

#include <gtest/gtest.h>

#include "dialogs/AppLook.h"
#include "frame/Resources.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  InitQuorvixResources();
  ApplyDialogColours(application);
  return RUN_ALL_TESTS();
}
