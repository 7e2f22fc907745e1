// The message window of a transfer.
#pragma once

#include <string>

namespace transfer {

// Opens the message window with "Read From " fromName and "OutPut To " toName.
void ShowTransferLabels(const std::string& fromName, const std::string& toName);

}  // namespace transfer
