#include "platform/file_io.h"

#include <unistd.h>

bool WriteAll(int, const void*, size_t) { return false; }
bool ReplaceFileAtomically(const QString&, const QByteArray&, mode_t) { return false; }
bool ReadWholeFile(const QString&, QByteArray& out) { out.clear(); return false; }
int CreatePrivateTempFile(QString&) { return -1; }
QString PrivateTempDir() { return {}; }
ScopedFd& ScopedFd::operator=(ScopedFd&& o) noexcept { reset(o.release()); return *this; }
ScopedFd::~ScopedFd() { reset(); }
int ScopedFd::release() { int fd = m_fd; m_fd = -1; return fd; }
void ScopedFd::reset(int fd) { if (m_fd >= 0) ::close(m_fd); m_fd = fd; }
bool ScopedFd::close() { int fd = release(); return fd < 0 || ::close(fd) == 0; }
void SetWriteFaultHook(WriteFaultHook) {}
void FailWritesAfter(int, int) {}
void ClearWriteFaults() {}
