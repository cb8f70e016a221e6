// Thread-safe list and map of the document model: a standard container with its own recursive mutex, held
// by the caller (lock()/TFGuard on mutex()) for each whole operation or walk.
#pragma once

#include <list>
#include <map>

#include "talsp/sync.h"

template <class T>
class TSTValDlist {
public:
    TFMutex& mutex() { return mutex_; }
    std::list<T>& items() { return items_; }
    const std::list<T>& items() const { return items_; }
    void append(const T& v) {
        TFGuard g(mutex_);
        items_.push_back(v);
    }
    size_t entries() {
        TFGuard g(mutex_);
        return items_.size();
    }

private:
    TFMutex mutex_;
    std::list<T> items_;
};

template <class K, class V>
class TSTValMap {
public:
    TFMutex& mutex() { return mutex_; }
    std::map<K, V>& items() { return items_; }

private:
    TFMutex mutex_;
    std::map<K, V> items_;
};
