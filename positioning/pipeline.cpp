// positioning/pipeline.cpp: the ordered pipeline of a run's blocks of epochs: read in order,
// solved on several threads, written in order
#include "positioning/positioning.h"
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tv::pos {

int pipeline(int nthreads, int nslots, const std::function<int(int)> &read,
             const std::function<void(int)> &solve, const std::function<bool(int)> &write)
{
    if (nthreads <= 1 || nslots < 2) {
        for (;;) {
            int k = read(0);
            if (k <= 0) return k == 0;
            solve(0);
            if (!write(0)) return 0;
        }
    }
    // One lock over the hand-overs: a slot read by this thread goes to the solvers' queue, a
    // solver marks it solved, this thread writes the oldest when it is; the lock's order is what
    // makes a slot's contents seen whole by the next stage
    std::mutex mu;
    std::condition_variable work, done;
    std::deque<int> todo; // slots read and waiting for a solver, in order
    std::vector<char> solved(static_cast<size_t>(nslots), 0);
    bool stop = false;
    auto solver = [&] {
        std::unique_lock<std::mutex> lk(mu);
        for (;;) {
            work.wait(lk, [&] { return stop || !todo.empty(); });
            if (todo.empty()) return; // stopped, nothing left
            int s = todo.front();
            todo.pop_front();
            lk.unlock();
            solve(s);
            lk.lock();
            solved[static_cast<size_t>(s)] = 1;
            done.notify_one();
        }
    };
    std::vector<std::thread> th;
    for (int i = 0; i < nthreads; i++) th.emplace_back(solver);
    std::vector<int> spare;
    for (int s = nslots - 1; s >= 0; s--) spare.push_back(s);
    std::deque<int> order; // slots in flight, oldest first
    bool eof = false;
    int rc = 1;
    for (;;) {
        while (!eof && !spare.empty()) {
            int s = spare.back();
            spare.pop_back();
            int k = read(s);
            if (k <= 0) {
                spare.push_back(s);
                eof = true;
                if (k < 0) rc = 0;
                break;
            }
            {
                std::lock_guard<std::mutex> g(mu);
                solved[static_cast<size_t>(s)] = 0;
                todo.push_back(s);
            }
            work.notify_one();
            order.push_back(s);
        }
        if (!rc || order.empty()) break;
        int h = order.front();
        {
            std::unique_lock<std::mutex> lk(mu);
            done.wait(lk, [&] { return solved[static_cast<size_t>(h)] != 0; });
        }
        order.pop_front();
        if (!write(h)) {
            rc = 0;
            break;
        }
        spare.push_back(h);
    }
    {
        std::lock_guard<std::mutex> g(mu);
        stop = true;
        if (!rc) todo.clear();
    }
    work.notify_all();
    for (std::thread &t : th) t.join();
    return rc;
}

} // namespace tv::pos
