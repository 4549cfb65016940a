// OLE for the thread that runs the window: the skin's picture decoding and
// the shell's opening of the web site need it.
#pragma once

class OleSession {
public:
    OleSession();
    ~OleSession();
    OleSession(const OleSession &) = delete;
    OleSession &operator=(const OleSession &) = delete;

private:
    bool initialised_;
};
