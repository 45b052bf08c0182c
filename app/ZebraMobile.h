#pragma once

// Scanner trigger of the handheld terminal. Barcode fields enable it when they get
// the focus and disable it when they lose it; screens disable it when shown. On this
// platform there is no built-in scanner (scanners type into the field like a
// keyboard), so both calls are accepted at any time and do nothing.
class TZebraMobile
{
public:
    void EnableTrigger() { }
    void DisableTrigger() { }
};

extern TZebraMobile *ZebraMobile;
