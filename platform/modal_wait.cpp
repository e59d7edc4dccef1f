/*
 * Calls one hook when a ModalWait is made and the other when its scope ends, skipping a null one.
 */
#include "platform/modal_wait.h"

namespace platform {

namespace {

ModalWaitHooks s_hooks{nullptr, nullptr};

}  // namespace

void set_modal_wait_hooks(const ModalWaitHooks& hooks) { s_hooks = hooks; }

ModalWait::ModalWait()
{
    if (s_hooks.begin != nullptr)
        s_hooks.begin();
}

ModalWait::~ModalWait()
{
    if (s_hooks.end != nullptr)
        s_hooks.end();
}

}  // namespace platform
