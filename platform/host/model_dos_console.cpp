// The PC model's DOS, console: CON output through the BIOS teletype and the keyboard reads.
#include <cstring>
#include <stdexcept>
#include "platform/host/model_dos.h"

namespace modeldos {

void ModelDos::output(const uint8_t* p, size_t n, bool toError) {
    ModelCopy* copy = m.running ? m.running : (m.active ? m.copyOf(m.active) : nullptr);
    std::string& sink = !copy ? m.consoleOut : toError ? copy->err : copy->out;
    sink.append(reinterpret_cast<const char*>(p), n);
    for (size_t i = 0; i < n; ++i) consoleByte(p[i]);
}

void ModelDos::consoleByte(uint8_t c) {
    if (c == '\t') {
        do consoleByte(' ');
        while (m.dosConsoleColumn % 8 != 0);
        return;
    }
    Regs t = {};
    t.ah = 0x0E;
    t.al = c;
    t.bh = m.at(farAt(0x0040, 0x0062));  // the displayed page
    m.raise(0x10, t);
    if (c == '\r')
        m.dosConsoleColumn = 0;
    else if (c == '\b')
        m.dosConsoleColumn = (uint8_t)(m.dosConsoleColumn - (m.dosConsoleColumn > 0));
    else if (c >= 0x20)
        ++m.dosConsoleColumn;
}

void ModelDos::readConsole(Regs& r, uint8_t* buf) {
    while (consoleLine.empty() || consoleLine.back() != '\n') {
        uint8_t c = consoleKey();
        if (c == 0) continue;  // an extended key: not part of a line
        if (c == '\r') {
            consoleLine += "\r\n";
            output(reinterpret_cast<const uint8_t*>("\r\n"), 2);
        } else if (c == 0x08) {
            if (consoleLine.empty()) continue;
            consoleLine.pop_back();
            output(reinterpret_cast<const uint8_t*>("\b \b"), 3);
        } else if (consoleLine.size() < 126) {
            consoleLine += (char)c;
            outputChar((char)c);
        }
    }
    size_t n = consoleLine.size() < r.cx ? consoleLine.size() : r.cx;
    std::memcpy(buf, consoleLine.data(), n);
    consoleLine.erase(0, n);
    r.ax = (uint16_t)n;
    succeed(r);
}

Regs ModelDos::biosKey(bool raiseIdle, const char* failure) {
    for (unsigned poll = 0;; ++poll) {
        Regs k = {};
        k.ah = 0x01;
        m.raise(0x16, k);
        if (!(k.flags & FlagZero)) break;
        if (poll >= m.consoleWaitLimit) throw std::runtime_error(failure);
        if (raiseIdle) {
            Regs idle = {};
            m.raise(0x28, idle);
        }
        if (m.consoleIdleHook) m.consoleIdleHook(poll);
    }
    Regs k = {};
    k.ah = 0x00;
    m.raise(0x16, k);
    return k;
}

uint8_t ModelDos::waitKey() {
    if (pendingScan) {
        uint8_t scan = pendingScan;
        pendingScan = 0;
        return scan;
    }
    Regs k = biosKey(true, "DOS console wait: no key came");
    if (k.al == 0) pendingScan = k.ah;
    return k.al;
}

void ModelDos::bufferedInput(Regs& r) {
    uint8_t* buf = static_cast<uint8_t*>(modelDataPointer(r.ds, r.dx, 2));
    if (!buf || buf[0] == 0) return;
    buf = static_cast<uint8_t*>(modelDataPointer(r.ds, r.dx, (uint32_t)buf[0] + 2));
    if (!buf) return;
    uint8_t count = 0;
    for (;;) {
        uint8_t c = waitKey();
        if (c == 0) {
            waitKey();  // the scan code of an extended key: not part of a line
            continue;
        }
        if (c == '\r') break;
        if (c == 0x08) {
            if (count) {
                --count;
                output(reinterpret_cast<const uint8_t*>("\b \b"), 3);
            }
            continue;
        }
        if (count + 1 >= buf[0]) continue;  // room is kept for the CR
        buf[2 + count++] = c;
        outputChar((char)c);
    }
    buf[1] = count;
    buf[2 + count] = '\r';
    outputChar('\r');
}

}  // namespace modeldos
