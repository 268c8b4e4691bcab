// The decoding child's wall on Windows: a job, a restricted token at low
// integrity, and the process's own error mode and mitigation policies. The
// policies are looked up at run time: Windows before 8 has no
// SetProcessMitigationPolicy, and then has none of them to set.
#include "wall_windows.h"

#include <vector>

HANDLE decoderJob(std::uint64_t memoryBytes)
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS |
        JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    limits.BasicLimitInformation.ActiveProcessLimit = 1;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(memoryBytes);
    JOBOBJECT_BASIC_UI_RESTRICTIONS ui = {};
    ui.UIRestrictionsClass = JOB_OBJECT_UILIMIT_ALL;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !SetInformationJobObject(job, JobObjectBasicUIRestrictions, &ui, sizeof ui)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// Whether sid is one of the well-known groups the child keeps for reading
// its own program and libraries: Everyone, Users, Authenticated Users.
static bool keptGroup(PSID sid)
{
    const WELL_KNOWN_SID_TYPE kept[] = {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid};
    for (const WELL_KNOWN_SID_TYPE type : kept)
        if (IsWellKnownSid(sid, type))
            return true;
    return false;
}

HANDLE decoderToken()
{
    HANDLE own = nullptr;
    if (!OpenProcessToken(
            GetCurrentProcess(),
            TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT, &own))
        return nullptr;
    DWORD length = 0;
    GetTokenInformation(own, TokenGroups, nullptr, 0, &length);
    std::vector<char> buffer(length);
    HANDLE restricted = nullptr;
    if (length > 0 && GetTokenInformation(own, TokenGroups, buffer.data(), length, &length)) {
        const auto *groups = reinterpret_cast<const TOKEN_GROUPS *>(buffer.data());
        std::vector<SID_AND_ATTRIBUTES> denied;
        for (DWORD i = 0; i < groups->GroupCount; ++i) {
            const SID_AND_ATTRIBUTES &group = groups->Groups[i];
            if ((group.Attributes & (SE_GROUP_INTEGRITY | SE_GROUP_LOGON_ID)) == 0 &&
                !keptGroup(group.Sid))
                denied.push_back({group.Sid, 0});
        }
        if (!CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE, static_cast<DWORD>(denied.size()),
                                   denied.empty() ? nullptr : denied.data(), 0, nullptr, 0, nullptr,
                                   &restricted))
            restricted = nullptr;
    }
    CloseHandle(own);
    if (!restricted)
        return nullptr;

    SID_IDENTIFIER_AUTHORITY labels = SECURITY_MANDATORY_LABEL_AUTHORITY;
    PSID low = nullptr;
    bool lowered = false;
    if (AllocateAndInitializeSid(&labels, 1, SECURITY_MANDATORY_LOW_RID, 0, 0, 0, 0, 0, 0, 0,
                                 &low)) {
        TOKEN_MANDATORY_LABEL label = {};
        label.Label.Sid = low;
        label.Label.Attributes = SE_GROUP_INTEGRITY;
        lowered = SetTokenInformation(restricted, TokenIntegrityLevel, &label,
                                      sizeof label + GetLengthSid(low)) != 0;
        FreeSid(low);
    }
    if (!lowered) {
        CloseHandle(restricted);
        return nullptr;
    }
    return restricted;
}

// A crash of the decoder ends the child at once: no dialog, no debugger.
static LONG WINAPI endChild(EXCEPTION_POINTERS * /*exception*/)
{
    TerminateProcess(GetCurrentProcess(), 1);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool raiseChildWall()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endChild);
    using SetPolicy = BOOL(WINAPI *)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);
    const auto setPolicy = reinterpret_cast<SetPolicy>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetProcessMitigationPolicy")));
    if (!setPolicy)
        return true;
    PROCESS_MITIGATION_DYNAMIC_CODE_POLICY dynamicCode = {};
    dynamicCode.ProhibitDynamicCode = 1;
    PROCESS_MITIGATION_IMAGE_LOAD_POLICY images = {};
    images.NoRemoteImages = 1;
    images.NoLowMandatoryLabelImages = 1;
    // A policy this Windows does not know (the image load policy came in
    // Windows 10) is refused as an invalid parameter: it has none to set.
    const auto set = [&](PROCESS_MITIGATION_POLICY policy, void *value, SIZE_T size) {
        return setPolicy(policy, value, size) || GetLastError() == ERROR_INVALID_PARAMETER ||
               GetLastError() == ERROR_NOT_SUPPORTED;
    };
    return set(ProcessDynamicCodePolicy, &dynamicCode, sizeof dynamicCode) &&
           set(ProcessImageLoadPolicy, &images, sizeof images);
}
