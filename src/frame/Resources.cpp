#include "frame/Resources.h"

#include <QDir>

// Q_INIT_RESOURCE must stand outside any namespace.
static void RegisterQuorvixResources() { Q_INIT_RESOURCE(quorvix); }

void InitQuorvixResources() {
  static const bool registered = [] {
    RegisterQuorvixResources();
    return true;
  }();
  static_cast<void>(registered);
}
