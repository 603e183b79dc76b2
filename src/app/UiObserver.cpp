#include "app/UiObserver.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "common/TextRules.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"

namespace {

// Pane 3 looks at the first 12 characters of a line and shows at most 5 characters.
constexpr std::size_t kStatusFieldWindow = 12;
constexpr std::size_t kStatusPaneWidth = 5;

// The third comma-separated field of `text` (fields as strtok gives them); false when there
// are fewer than three.
bool ThirdField(std::string_view text, std::string_view& field) {
  CommaFields fields(text);
  return fields.Next(field) && fields.Next(field) && fields.Next(field);
}

}  // namespace

void UiObserver::OnEvent(const ProgramEvent& event) {
  switch (event.kind) {
    case EventKind::kStarted:
    case EventKind::kOffline: m_ui.SetWindowTitle(kTitleOffline); break;
    case EventKind::kDeviceBack: m_ui.SetWindowTitle(kTitleOnline); break;
    case EventKind::kDeviceLost: m_ui.SetWindowTitle(kTitleDeviceLost); break;
    case EventKind::kNewDocument:
      if (!event.first) {
        for (int pane = 1; pane <= 3; ++pane) m_ui.SetStatusText(pane, std::string());
        m_strShownPath.clear();
      }
      if (event.goingOnline || event.afterProtocol) m_ui.SetWindowTitle(kTitleOnline);
      break;
    case EventKind::kProtocolStarted:
      m_ui.SetStatusText(2, "P:" + std::string(event.text));
      m_ui.SetStatusText(1, std::string(FileNameOf(event.path)));
      m_strShownPath = event.path;
      break;
    case EventKind::kOutputMoved:
      // The protocol shown went to another name than the one chosen for it.
      if (!m_strShownPath.empty() && event.oldValue == m_strShownPath) {
        m_strShownPath = event.path;
        m_ui.SetStatusText(1, std::string(FileNameOf(event.path)));
      }
      break;
    case EventKind::kLineFiled: {
      std::string_view field;
      if (ThirdField(event.text.substr(0, kStatusFieldWindow), field)) {
        m_ui.SetStatusText(3, ("S:" + std::string(field)).substr(0, kStatusPaneWidth));
      }
      break;
    }
    case EventKind::kOutputAnswered: m_ui.ShowNotice(std::string(event.text)); break;
    case EventKind::kFaultsChanged:
      if (event.text.empty()) {
        m_ui.ClearFault();
      } else {
        m_ui.ShowFault(std::string(event.text), event.changed);
      }
      break;
    default: break;
  }
}
