#pragma once
// The messages of a command that runs on a worker thread are shown by the window's thread: the
// worker waits for the answer as the desk's handlers wait for theirs.

#include "notices/ShowMessage.h"

class GuiThreadMessages : public MessagePresenter {
  public:
    explicit GuiThreadMessages(MessagePresenter *shown) : shown_(shown) {}
    MessageAnswer present(const Message &message) override;

  private:
    MessagePresenter *shown_;
};
