#pragma once

#include <functional>

// Blocking work the operator waits for (a server call, a label sent to a printer)
// announces itself here, so that the screen can show it is busy while the main thread
// is held. Only work running on the main thread is announced; background jobs keep the
// screen alive on their own. Nested scopes count as one wait.
//
//   WaitNotice::Scope waiting; // around the blocking call
namespace WaitNotice {
// Called with true when the first wait begins and false when the last one ends.
using Observer = std::function<void(bool waiting)>;
void SetObserver(Observer observer);

class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    bool m_announced = false;
};
}
