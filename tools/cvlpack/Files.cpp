/*
 * Reads input files with positioned reads, writes the output under a temporary name that is
 * renamed into place only on commit, and copies large parts with a second thread computing CRC-32
 * sums. InputFile owns the descriptor that FileSource, FilePart and readAt read through, so it
 * must outlive them. FileSource adds a 64 KiB read-ahead window for short reads.
 * OutputFile::create must come before write, writeAt and commit. FileSink writes through an
 * OutputFile, shifts patch offsets by its base, and copies a part piece by piece in order, joining
 * the pieces' sums.
 */
#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace cvlpack {

namespace fs = std::filesystem;

namespace {

std::string systemError(int code) { return std::strerror(code); }

// pread until `size` bytes or the end of the file; the count read, or -1.
ssize_t preadFully(int fd, uint8_t* buffer, size_t size, uint64_t position) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

uint32_t crcOf(const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(size)));
}

// Gives the CRC of the first bytes followed by the second from the two sums and the second length
// alone. Starting from 0, the sum of no bytes, joining a piece yields that piece's own sum.
uint32_t crcJoin(uint32_t first, uint32_t second, size_t secondSize) {
    return static_cast<uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondSize)));
}

}  // namespace

// ---------------------------------------------------------------- input

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Leaving -1 in `other` means only one destructor closes the descriptor.
InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), path_(std::move(other.path_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        path_ = std::move(other.path_);
    }
    return *this;
}

// The new descriptor replaces the old one only after every check passes, so a failed open leaves
// an earlier open file usable, though `path_` already names the new path. The size is taken once
// here and FilePart reads exactly that much.
bool InputFile::open(const fs::path& path, std::string& error) {
    path_ = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path.string() + ": " + systemError(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = "cannot read " + path.string() + ": " + systemError(errno);
        ::close(fd);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "cannot read " + path.string() + ": it is a directory";
        ::close(fd);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "cannot read " + path.string() + ": not a regular file";
        ::close(fd);
        return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    size_ = static_cast<uint64_t>(info.st_size);
    return true;
}

// True only when all `size` bytes arrive, so a range reaching past the end of the file reads as
// false.
bool readAt(const InputFile& file, uint64_t position, uint8_t* buffer, size_t size) {
    return preadFully(file.fd(), buffer, size, position) == static_cast<ssize_t>(size);
}

// The end of the file itself is a valid position. The read window is kept and is reused if the new
// position falls inside it.
bool FileSource::seek(uint64_t position) {
    if (position > file_.size()) return false;
    pos_ = position;
    return true;
}

// Requests of 64 KiB or more go straight to the file. Smaller ones are copied from a window of up
// to 64 KiB that starts where it was last refilled.
size_t FileSource::read(void* buffer, size_t size) {
    constexpr size_t kBuffer = 64 * 1024;
    auto* out = static_cast<uint8_t*>(buffer);
    if (size >= kBuffer) {
        const ssize_t n = preadFully(file_.fd(), out, size, pos_);
        if (n < 0) {
            error_ = static_cast<uint32_t>(errno);
            return 0;
        }
        pos_ += static_cast<uint64_t>(n);
        return static_cast<size_t>(n);
    }
    size_t done = 0;
    while (done < size) {
        // A window at 0 holding 65536 bytes covers positions 0 to 65535, so a read at 65536
        // refills it starting there.
        if (pos_ < bufferStart_ || pos_ >= bufferStart_ + buffer_.size()) {
            buffer_.resize(kBuffer);
            const ssize_t n = preadFully(file_.fd(), buffer_.data(), kBuffer, pos_);
            if (n < 0) {
                error_ = static_cast<uint32_t>(errno);
                // Clearing the window forces the next call to refill. The bytes copied so far are
                // still returned, and `error_` keeps the errno.
                buffer_.clear();
                break;
            }
            buffer_.resize(static_cast<size_t>(n));
            bufferStart_ = pos_;
            // At end of file the window is empty, so it covers no position and the next call
            // refills again.
            if (n == 0) break;
        }
        const size_t offset = static_cast<size_t>(pos_ - bufferStart_);
        // Near the end the window may hold fewer bytes than requested. The next turn then refills
        // at the end, gets 0 bytes and returns a short count.
        const size_t count = std::min(size - done, buffer_.size() - offset);
        std::memcpy(out + done, buffer_.data() + offset, count);
        done += count;
        pos_ += count;
    }
    return done;
}

// Reads are clamped to the size recorded at open, so bytes appended later are never returned. End
// of file and a read error both give 0.
size_t FilePart::read(uint8_t* buffer, size_t capacity) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(capacity, file_.size() - pos_));
    if (want == 0) return 0;
    const ssize_t n = preadFully(file_.fd(), buffer, want, pos_);
    if (n <= 0) return 0;
    pos_ += static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
}

bool FilePart::atEnd() {
    if (file_.fd() < 0) return true;  // no file: an empty part
    uint8_t byte = 0;
    // Probes one byte past what has been read. A read error gives false, and so does calling this
    // before the part is fully read.
    return preadFully(file_.fd(), &byte, 1, pos_) == 0;
}

// ---------------------------------------------------------------- output

OutputFile::~OutputFile() { discard(); }

// Removes the temporary file only while a descriptor is open. After commit `fd_` is -1, so the
// renamed file is left alone. Removal errors are ignored.
void OutputFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        std::error_code ec;
        fs::remove(temp_, ec);
    }
}

bool OutputFile::create(const fs::path& path, std::string& error) {
    discard();
    path_ = path;
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // The temporary file sits in the target's directory so that rename stays within one file
    // system. For example "out/app.exe" becomes "out/.app.exe.cvlpack-1234.tmp" for process 1234.
    // O_TRUNC empties any leftover file of that name.
    temp_ = dir / ("." + path.filename().string() + ".cvlpack-" + std::to_string(::getpid()) + ".tmp");
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = "cannot write " + temp_.string() + ": " + systemError(errno);
        return false;
    }
    return true;
}

bool OutputFile::write(const uint8_t* data, size_t size, std::string& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes is reported as EIO rather than retried, so the loop cannot spin.
        if (n <= 0) {
            error = "cannot write " + temp_.string() + ": " + systemError(n < 0 ? errno : EIO);
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::writeAt(uint64_t position, const uint8_t* data, size_t size, std::string& error) {
    while (size > 0) {
        // pwrite leaves the file offset alone, so patches never move the append position used by
        // write().
        const ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write " + temp_.string() + ": " + systemError(n < 0 ? errno : EIO);
            return false;
        }
        data += n;
        position += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    // `fd_` becomes -1 first, so the destructor's discard() cannot remove the file once it is
    // renamed. close() is checked because write errors can surface there.
    const int fd = std::exchange(fd_, -1);
    std::error_code ec;
    if (::close(fd) != 0) {
        error = "cannot write " + temp_.string() + ": " + systemError(errno);
        fs::remove(temp_, ec);
        return false;
    }
    // rename replaces any existing file at the target. On failure the temporary file is removed
    // and the target stays as it was.
    fs::rename(temp_, path_, ec);
    if (ec) {
        error = "cannot create " + path_.string() + ": " + ec.message();
        fs::remove(temp_, ec);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the build's sink

bool FileSink::write(const uint8_t* data, size_t size) { return out_.write(data, size, error_); }

// The offset is relative to the base: base 1000 and offset 8 write at file position 1008.
bool FileSink::patch(uint64_t offset, const uint8_t* data, size_t size) {
    return out_.writeAt(base_ + offset, data, size, error_);
}

overlay::WriteStatus FileSink::copyPart(overlay::PartSource& source, uint64_t size, bool scrambled,
                                        uint32_t& crc) {
    using overlay::WriteStatus;
    // A part of one buffer or less gains nothing from a second thread.
    if (size <= kCopyBuffer) return OverlaySink::copyPart(source, size, scrambled, crc);

    // A ring of buffers, each holding one piece of the part on its way: the
    // main thread reads (and scrambles) a piece into a free buffer, one of the
    // two threads sums it, the main thread writes the pieces in order and joins
    // their sums. Each thread sums whichever piece is ready, so the reading and
    // writing thread takes over summing whenever it would otherwise wait.
    enum class State { Free, Reading, Filled, Summing, Summed };
    // A slot cycles Free, Reading, Filled, Summing, Summed, Free. Only the thread that set Reading
    // or Summing touches `data` and `size` without the lock. Every state change is made under the
    // mutex.
    struct Slot {
        std::vector<uint8_t> data;
        size_t size = 0;
        uint64_t piece = 0;
        uint32_t crc = 0;
        State state = State::Free;
    };
    constexpr size_t kSlots = 8;
    // Rounds up: a 600 KiB part gives 3 pieces, the last of 88 KiB. Piece n always uses slot n %
    // 8.
    const uint64_t pieces = (size + kCopyBuffer - 1) / kCopyBuffer;
    std::vector<Slot> slots(kSlots);
    for (Slot& slot : slots) slot.data.resize(kCopyBuffer);
    // Guards every slot's state, piece and crc, and `stop`.
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;

    // The filled slot with the lowest (oldest) or highest piece number.
    auto filled = [&slots](bool oldest) -> Slot* {
        Slot* found = nullptr;
        for (Slot& slot : slots)
            if (slot.state == State::Filled && (!found || (oldest ? slot.piece < found->piece : slot.piece > found->piece)))
                found = &slot;
        return found;
    };
    // The sum is computed with the lock released so that reading and writing go on. The Summing
    // state keeps the other thread off the slot.
    auto sum = [&changed](std::unique_lock<std::mutex>& lock, Slot& slot) {
        slot.state = State::Summing;
        lock.unlock();
        const uint32_t value = crcOf(slot.data.data(), slot.size);
        lock.lock();
        slot.crc = value;
        slot.state = State::Summed;
        changed.notify_all();
    };
    std::thread summer([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (Slot* slot = filled(true)) {
                sum(lock, *slot);
                continue;
            }
            // `stop` is tested only after no filled slot remains, so the helper finishes every
            // filled piece before it returns.
            if (stop) return;
            changed.wait(lock);
        }
    });

    WriteStatus status = WriteStatus::Ok;
    crc = 0;
    uint64_t nextRead = 0, nextWrite = 0;
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (nextWrite < pieces) {
            // Pieces are written strictly in piece order, whichever thread summed them.
            Slot& out = slots[nextWrite % kSlots];
            if (out.state == State::Summed && out.piece == nextWrite) {
                lock.unlock();
                const bool written = write(out.data.data(), out.size);
                lock.lock();
                if (!written) {
                    status = WriteStatus::SinkFailed;
                    break;
                }
                // Pieces arrive in order, so joining them one by one gives the CRC of the whole
                // part as written.
                crc = crcJoin(crc, out.crc, out.size);
                out.state = State::Free;
                ++nextWrite;
                continue;
            }
            // A piece is read only into its own slot once that slot is free. At most 8 pieces are
            // in flight, and reading waits for the writer to free the oldest.
            if (nextRead < pieces && slots[nextRead % kSlots].state == State::Free) {
                Slot& in = slots[nextRead % kSlots];
                in.state = State::Reading;
                lock.unlock();
                // Every piece is kCopyBuffer long except the last, which takes what remains of
                // `size`.
                const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyBuffer, size - nextRead * kCopyBuffer));
                size_t got = 0;
                while (got < want) {
                    const size_t n = source.read(in.data.data() + got, want - got);
                    if (n == 0) break;
                    got += n;
                }
                // Scrambling happens before summing, so the CRC covers the bytes as they are
                // written.
                if (got == want && scrambled) overlay::scramble(in.data.data(), got);
                lock.lock();
                // A source that stops early ends the copy. Pieces already written stay in the
                // output, and `crc` covers only them.
                if (got != want) {
                    in.state = State::Free;
                    status = WriteStatus::ShortPart;
                    break;
                }
                in.size = got;
                in.piece = nextRead++;
                in.state = State::Filled;
                changed.notify_all();
                continue;
            }
            // With nothing to write or read, the main thread sums the newest filled piece instead
            // of waiting. The helper takes the oldest.
            if (Slot* slot = filled(false)) {
                sum(lock, *slot);
                continue;
            }
            changed.wait(lock);
        }
        // Set under the lock on success and on failure alike, so the helper drains any filled
        // slots and exits.
        stop = true;
        changed.notify_all();
    }
    // The helper refers to the local slots and mutex, so it must be joined before they go out of
    // scope.
    summer.join();
    return status;
}

}  // namespace cvlpack
