#include "output/COutputFile.h"

#include <cerrno>

#include "output/CExcelOutputFile.h"
#include "output/CMultiCalcOutputFile.h"
#include "output/COutputQueue.h"
#include "output/CPlainOutputFile.h"
#include "output/OutputFileNames.h"
#include "output/OutputFormat.h"
#include "output/TakenFileNames.h"
#include "platform/FileSystem.h"

#include <cstring>

COutputFile::COutputFile(OutputContext context) : m_context(std::move(context)) {
  if (m_context.queue != nullptr) {
    m_pQueue = m_context.queue;
  } else if (m_context.files != nullptr) {
    m_pOwnQueue = std::make_unique<COutputQueue>(*m_context.files);
    m_pQueue = m_pOwnQueue.get();
  }
}

COutputFile::~COutputFile() = default;

CreateResult COutputFile::CreateOutputFile(const std::string&, std::string&) {
  return CreateResult::kCreated;
}

BOOL COutputFile::WriteHeader(const std::string&, const std::string&, int) { return 1; }

LineResult COutputFile::WriteLine(const std::string&, const std::string&) {
  return LineResult::kHandled;
}

BOOL COutputFile::EnsureSubdirectory(const std::string& pszSubdir) {
  if (m_context.files == nullptr || pszSubdir.size() < 2 || pszSubdir.back() != '/') return 0;
  const std::string dir = m_context.dataDir + pszSubdir.substr(0, pszSubdir.size() - 1);
  if (dir.size() >= kMaxPath) return 0;
  IFileSystem& files = *m_context.files;
  if (files.IsDirectory(dir)) return 1;
  // Another program on the data folder may make it right then; what counts is that it is there.
  if (!files.MakeDirectory(dir) && !(files.LastError() == EEXIST && files.IsDirectory(dir))) return 0;
  // The new folder's entry must be on the disk before a file in it is named anywhere.
  return SyncFolderOf(files, dir) ? 1 : 0;
}

namespace {

std::string NoNameLeftText(const std::string& folder) {
  return "no name left today in " + folder + " (" + std::to_string(kSequenceCount) + " used)";
}

}  // namespace

COutputQueue::NextName COutputFile::NextNameAfter(IFileSystem& files, TakenFileNames* taken,
                                                  const std::string& takenKey,
                                                  const std::string& folder,
                                                  const std::string& pszSubdir,
                                                  const LocalTime& today,
                                                  NameForSequence nameFor,
                                                  const std::string& fallbackPath) {
  // Outlives the writer: the file may be made after its protocol ended.
  return [&files, taken, takenKey, folder, pszSubdir, today, nameFor,
          fallbackPath](const std::string& takenPath) {
    COutputQueue::NewName next;
    int first = taken != nullptr ? taken->FirstToTry(takenKey) : 0;
    if (first >= kSequenceCount) first = 0;
    for (int nSequence = first; nSequence < kSequenceCount; ++nSequence) {
      const std::string candidate = folder + nameFor(pszSubdir, today, nSequence);
      if (candidate == takenPath || (taken != nullptr && taken->IsReserved(candidate)) ||
          files.Exists(candidate)) {
        continue;
      }
      if (taken != nullptr) {
        taken->Reserve(candidate);
        taken->TakenBelow(takenKey, nSequence + 1);
      }
      next.path = candidate;
      return next;
    }
    if (taken != nullptr) taken->TakenBelow(takenKey, kSequenceCount);
    next.path = fallbackPath;
    next.fault = NoNameLeftText(folder);
    next.bExclusive = false;
    return next;
  };
}

CreateResult COutputFile::CreateNumberedFile(const std::string& pszSubdir, NameForSequence nameFor,
                                     std::string& pszPath) {
  pszPath.clear();
  if (m_context.files == nullptr || m_context.clock == nullptr) return CreateResult::kFailed;
  if (pszSubdir.size() < 3 || pszSubdir.back() != '/') return CreateResult::kFailed;
  IFileSystem& files = *m_context.files;

  // The date is read once: a protocol that goes on past midnight stays in its file.
  const LocalTime today = m_context.clock->Now();
  const std::string folder = m_context.dataDir + pszSubdir;
  const std::string firstName = nameFor(pszSubdir, today, 0);
  if (firstName.empty() || folder.size() + firstName.size() >= kMaxPath) return CreateResult::kFailed;

  m_strFault.clear();
  TakenFileNames* taken = m_context.taken;
  const std::string takenKey = folder + firstName;
  // A day known full is searched whole again: the lab may have cleared names to make room.
  int first = taken != nullptr ? taken->FirstToTry(takenKey) : 0;
  if (first >= kSequenceCount) first = 0;
  // A name chosen for a file that waits to be made is held for it, though nothing of it is
  // on the disk yet.
  auto reserved = [&](const std::string& candidate) {
    return taken != nullptr && taken->IsReserved(candidate);
  };
  auto hold = [&](const std::string& candidate, int nSequence) {
    pszPath = candidate;
    m_pQueue->QueueCreate(candidate, NextNameAfter(files, taken, takenKey, folder, pszSubdir,
                                                   today, nameFor, m_context.fallbackPath));
    if (taken != nullptr) {
      taken->Reserve(candidate);
      taken->TakenBelow(takenKey, nSequence + 1);
    }
    return CreateResult::kPending;
  };

  if (!EnsureSubdirectory(pszSubdir)) {
    const int error = files.LastError();
    if (IsPassingError(error) && m_pQueue != nullptr) {
      // A full or read-only disk: the folder and the file are made with the protocol's first
      // line as soon as the disk lets them. The folder is missing, so only names held for
      // earlier protocols are taken.
      for (int nSequence = first; nSequence < kSequenceCount; ++nSequence) {
        const std::string candidate = folder + nameFor(pszSubdir, today, nSequence);
        if (!reserved(candidate)) return hold(candidate, nSequence);
      }
      m_strFault = NoNameLeftText(folder);
      return CreateFallbackFile(pszPath);
    }
    m_strFault = "cannot make " + folder;
    if (error != 0) m_strFault += std::string(": ") + std::strerror(error);
    return CreateFallbackFile(pszPath);
  }

  for (int nSequence = first; nSequence < kSequenceCount; ++nSequence) {
    const std::string candidate = folder + nameFor(pszSubdir, today, nSequence);
    if (reserved(candidate) || files.Exists(candidate)) continue;
    auto file = files.Open(candidate, OpenMode::kCreateNew);
    if (!file) {
      const int error = files.LastError();
      // Another program may have taken the name since the test: try the next one.
      if (files.Exists(candidate)) continue;
      if (IsPassingError(error) && m_pQueue != nullptr) return hold(candidate, nSequence);
      // The folder refuses the file for good (permission, a link in its place): the protocol
      // goes to the fallback file.
      m_strFault = "cannot make " + candidate;
      if (error != 0) m_strFault += std::string(": ") + std::strerror(error);
      return CreateFallbackFile(pszPath);
    }
    pszPath = candidate;
    if (taken != nullptr) taken->TakenBelow(takenKey, nSequence + 1);
    // The file is empty: there are no bytes of it to sync, and the folder's sync puts its
    // entry (and with it the new file) on the disk. Its first bytes (a text file's header,
    // or the first line) are synced when they are written.
    if (!file->Close()) return CreateResult::kFailed;
    return SyncFolderOf(files, candidate) ? CreateResult::kCreated : CreateResult::kFailed;
  }
  // Every name of the day is taken: no existing file is written into.
  if (taken != nullptr) taken->TakenBelow(takenKey, kSequenceCount);
  m_strFault = NoNameLeftText(folder);
  return CreateFallbackFile(pszPath);
}

CreateResult COutputFile::CreateFallbackOutputFile(std::string& pszPath) {
  if (m_context.files == nullptr) {
    pszPath.clear();
    return CreateResult::kFailed;
  }
  return CreateFallbackFile(pszPath);
}

CreateResult COutputFile::CreateFallbackFile(std::string& pszPath) {
  pszPath = m_context.fallbackPath;
  if (pszPath.empty() || pszPath.size() >= kMaxPath) {
    pszPath.clear();
    return CreateResult::kFailed;
  }
  IFileSystem& files = *m_context.files;
  // Created when missing, otherwise kept: it may hold an earlier protocol.
  auto file = files.Open(pszPath, OpenMode::kCreateOrOpen);
  if (!file) return CreateResult::kFailed;
  const bool synced = file->Sync();
  const bool closed = file->Close();
  if (!synced || !closed) return CreateResult::kFailed;
  return SyncFolderOf(files, pszPath) ? CreateResult::kCreated : CreateResult::kFailed;
}

bool COutputFile::AppendToFile(const std::string& pszPath, const char* data, std::size_t size,
                               Durability durability) {
  if (m_pQueue == nullptr) return false;
  const bool line = durability == Durability::kMayDefer;
  return m_pQueue->Append(pszPath, std::string(data, size), line, !line) !=
         COutputQueue::Fate::kLost;
}

void COutputFile::SetDeferredSync(bool bDeferred) {
  if (m_pQueue != nullptr) m_pQueue->SetDeferred(bDeferred);
}

bool COutputFile::SyncToDisk(const std::string&) {
  return m_pQueue == nullptr || m_pQueue->Flush() == 0;
}

std::unique_ptr<COutputFile> CreateWriterForFormat(int nFormat, const OutputContext& context) {
  switch (nFormat) {
    case fmtPlain: return std::make_unique<CPlainOutputFile>(context);
    case fmtExcel: return std::make_unique<CExcelOutputFile>(context);
    case fmtMultiCalc: return std::make_unique<CMultiCalcOutputFile>(context, 1);
    case fmtMultiCalcDual: return std::make_unique<CMultiCalcOutputFile>(context, 2);
    default: return nullptr;
  }
}
