/*
 * Opens the message window, then shows the two names in it, each behind its label.
 */
#include "transfer/window.h"

#include "console/console.h"

namespace transfer {

void ShowTransferLabels(const std::string& fromName, const std::string& toName) {
    console::MessageWindow("");
    console::ShowNamed(5, 2, "Read From ", fromName);
    console::ShowNamed(5, 3, "OutPut To ", toName);
}

}  // namespace transfer
