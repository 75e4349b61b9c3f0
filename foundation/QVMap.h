#pragma once
#include <map>
#include <utility>

// Ordered map with unique keys, the base of the records and INI documents. It adds only a
// virtual destructor; a map of pointers does not own them and deletes none.
//
// With QVString (std::string) keys the order is std::string's operator<, which compares through
// char_traits<char>::compare: bytes as unsigned values, a prefix before the longer key. So ASCII
// keys come before keys that start with a GBK byte (0x81 and above).
template <typename K, typename V>
class QVMap : public std::map<K, V> {
public:
    using std::map<K, V>::map;

    QVMap() = default;
    QVMap(const QVMap&) = default;
    QVMap(QVMap&&) = default;
    QVMap& operator=(const QVMap&) = default;
    QVMap& operator=(QVMap&&) = default;
    virtual ~QVMap() = default;
};
