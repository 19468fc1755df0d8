#pragma once

namespace questioneer {

class Screen;

// Where the screen model is shown. `present` is called before every key poll,
// so the host is updated once per poll, never per character.
class Display {
public:
    virtual ~Display() = default;
    virtual void present(const Screen& screen) = 0;
    // The program ends: put the host display back as it was found.
    virtual void restore() = 0;
};

}  // namespace questioneer
