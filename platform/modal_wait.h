// A modal wait on the main thread: a message box or a desktop dialog that the player answers holds
// everything still on purpose. Whoever watches the main thread for stalls is told through two hooks
// that a higher layer sets at start-up; without them a wait tells nobody.
#pragma once

namespace platform {

struct ModalWaitHooks {
    void (*begin)();
    void (*end)();
};

void set_modal_wait_hooks(const ModalWaitHooks& hooks);

// Begins the wait when made and ends it when gone.
class ModalWait {
public:
    ModalWait();
    ~ModalWait();
    ModalWait(const ModalWait&) = delete;
    ModalWait& operator=(const ModalWait&) = delete;
};

}  // namespace platform
