// Near pointers, host body: an ordinary pointer.
#pragma once

template <class T>
class Near {
public:
    Near() = default;
    Near(T* p) : p_(p) {}
    Near& operator=(T* p) {
        p_ = p;
        return *this;
    }
    T* operator->() const { return get(); }
    operator T*() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};
