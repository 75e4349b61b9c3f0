#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

// The file series of one log name: <folder><name>_<NN>.log, a new number when the current
// file reaches the size limit. The series remembers its day folder, its highest number, its
// current file and keeps that file open, so an entry costs an append; the folder is listed
// again only when the folder changes (a new day), the current file is gone, or the file
// reached the limit. Writers of different names never wait on each other.
//
// Whether the open file is gone or grew by other writers' appends is seen by a look at it (a
// system call, as dear as a third of an entry), at most every NORVABANK_LOG_CHECK_MS ms of the
// entries' stamps (1 ms by default, 0: before every entry) and before the file is left for
// another. In between the size counts this series' own appends, so appends of others are seen
// up to N ms later; the lines written since the last look are kept, and when the look finds
// the file removed they are written again into the new one before the entry (on a new day into
// a new file of the old day's folder), so none is lost. Files are made 0600, folders 0700.
//
// Entries of one name are written whole and in the order their turns were taken: a writer
// takes its turn (and its time stamp) first, enciphers outside any lock, then waits for its
// turn to append. So stamps in a file never go backwards, as when one lock covered it all.
class LogSeries {
public:
    // The series of name; created on first use and never destroyed (logging may run at unload).
    static LogSeries& Of(const std::string& name);

    // Takes the next turn of the series; *unixMillis is the clock read with it.
    std::uint64_t TakeTurn(std::int64_t* unixMillis);
    // Waits for turn, appends line (a whole line, its CR LF included) to the series' current
    // file in folder (rotating at maxSize bytes), then passes the turn on. An empty line (an
    // entry that was dropped) only passes it on. Failures drop the entry.
    // unixMillis is the clock read with the turn.
    void Append(std::uint64_t turn, std::int64_t unixMillis, const std::string& folder, long long maxSize,
                const std::string& line);

private:
    explicit LogSeries(std::string name) : m_name(std::move(name)) {}
    // Caller holds m_lock.
    void List(const std::string& folder);
    bool Write(std::int64_t now, const std::string& folder, long long maxSize, const std::string& line);
    void Close();
    // Looks at the open file: true when it is still there (its size is then m_size).
    bool Look(std::int64_t now);

    const std::string m_name;
    std::mutex m_lock;
    std::condition_variable m_turnDone;
    std::uint64_t m_nextTurn = 0;   // handed out by TakeTurn
    std::uint64_t m_nowWriting = 0;  // the turn whose entry goes next
    // What the last listing found; m_folder empty: not listed yet.
    std::string m_folder;
    long long m_best = 0;       // highest number of the series in m_folder, 0 for none
    std::string m_current;      // the current file (may not exist yet)
    int m_fd = -1;              // open on m_current, or -1
    long long m_size = 0;       // of the open file: at the last look, plus this series' appends since
    std::int64_t m_lookedAt = 0;  // stamp of the entry that last looked at the open file
    long long m_lookEveryMs = 0;  // read when the file was opened
    bool m_lookNext = false;      // an append failed: look before the next entry
    std::string m_sinceLook;      // the lines appended since the last look, with spaced looks
};

// The number of a file of the series of name: name + ".log" is 1, name + "_" + digits + ".log"
// is those digits; anything else (another bank, a name that merely starts alike) is 0.
long long LogSeriesNumber(const std::string& file, const std::string& name);
