#pragma once

#include "notices/ShowMessage.h"

// Shows each message in a real, modal QMessageBox.
class QtMessagePresenter : public MessagePresenter {
  public:
    MessageAnswer present(const Message &message) override;
};
