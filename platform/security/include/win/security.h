// Identity and security: SIDs, access control lists, security descriptors, the access check, private
// object security, tokens and account names.
//
// SIDs, ACLs and self-relative descriptors are byte blobs in the standard layout (little-endian numbers,
// big-endian identifier authority), since they are stored and sent. Unix accounts appear as
// S-1-22-1-<uid> (users) and S-1-22-2-<gid> (groups); every token also holds Everyone (S-1-1-0), and
// Administrators (S-1-5-32-544) when the user is root or belongs to the Unix group named by the
// AdministratorsGroup value (REG_SZ) of HKEY_LOCAL_MACHINE\Software\Tarnwick\KRX\3.0, default "sudo" (an
// empty value: only root). The setting is read when a token's user is set up: once for the process's own
// user, and for each caller that the remoting layer sets (krx/platform/caller.h).
//
// Memory: SIDs from AllocateAndInitializeSid go back with FreeSid; descriptors of private object security
// live on the process heap (win/heap.h); ConvertSidToStringSidW, ConvertStringSidToSidW and SetEntriesInAclW
// return LocalAlloc blocks (LocalFree, win/message.h).
#pragma once

#include <win/types.h>

// SIDs.

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6]; // big-endian
};
using PSID_IDENTIFIER_AUTHORITY = SID_IDENTIFIER_AUTHORITY*;

struct SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1]; // SubAuthorityCount entries
};
using PSID = void*;

inline constexpr BYTE SID_REVISION = 1;
inline constexpr BYTE SID_MAX_SUB_AUTHORITIES = 15;
inline constexpr DWORD SECURITY_MAX_SID_SIZE = 68;

inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NULL_SID_AUTHORITY = {{0, 0, 0, 0, 0, 0}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_WORLD_SID_AUTHORITY = {{0, 0, 0, 0, 0, 1}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_LOCAL_SID_AUTHORITY = {{0, 0, 0, 0, 0, 2}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_CREATOR_SID_AUTHORITY = {{0, 0, 0, 0, 0, 3}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NT_AUTHORITY = {{0, 0, 0, 0, 0, 5}};
inline constexpr DWORD SECURITY_WORLD_RID = 0;
inline constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
inline constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;

// A SID of 1 to 8 sub-authorities on the process heap, freed with FreeSid.
BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE subAuthorityCount,
                              DWORD subAuthority0, DWORD subAuthority1, DWORD subAuthority2,
                              DWORD subAuthority3, DWORD subAuthority4, DWORD subAuthority5,
                              DWORD subAuthority6, DWORD subAuthority7, PSID* sid);
// Null on success, the SID itself when it was not allocated by AllocateAndInitializeSid.
PVOID FreeSid(PSID sid);
BOOL IsValidSid(PSID sid);
BOOL EqualSid(PSID a, PSID b);
// 8 + 4 bytes per sub-authority; 0 for an invalid SID.
DWORD GetLengthSid(PSID sid);
BOOL CopySid(DWORD destinationBytes, PSID destination, PSID source);
// "S-1-5-32-544"; authorities of 2^32 and above as 0x followed by 12 hexadecimal digits.
BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text);
BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid);

// Access masks.

struct GENERIC_MAPPING {
    ACCESS_MASK GenericRead;
    ACCESS_MASK GenericWrite;
    ACCESS_MASK GenericExecute;
    ACCESS_MASK GenericAll;
};
using PGENERIC_MAPPING = GENERIC_MAPPING*;

inline constexpr ACCESS_MASK ACCESS_SYSTEM_SECURITY = 0x01000000;
inline constexpr ACCESS_MASK SPECIFIC_RIGHTS_ALL = 0x0000FFFF;

// Replaces the generic bits of *mask with the rights the mapping gives them.
void MapGenericMask(PDWORD mask, const GENERIC_MAPPING* mapping);

// Access control lists.

struct ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
};
using PACL = ACL*;

struct ACE_HEADER {
    BYTE AceType;
    BYTE AceFlags;
    WORD AceSize;
};

struct ACCESS_ALLOWED_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    DWORD SidStart; // first bytes of the SID
};
struct ACCESS_DENIED_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    DWORD SidStart;
};
using PACCESS_ALLOWED_ACE = ACCESS_ALLOWED_ACE*;
using PACCESS_DENIED_ACE = ACCESS_DENIED_ACE*;

inline constexpr DWORD ACL_REVISION = 2;
inline constexpr DWORD ACL_REVISION_DS = 4;

inline constexpr BYTE ACCESS_ALLOWED_ACE_TYPE = 0;
inline constexpr BYTE ACCESS_DENIED_ACE_TYPE = 1;
inline constexpr BYTE SYSTEM_AUDIT_ACE_TYPE = 2;

inline constexpr BYTE OBJECT_INHERIT_ACE = 0x01;
inline constexpr BYTE CONTAINER_INHERIT_ACE = 0x02;
inline constexpr BYTE NO_PROPAGATE_INHERIT_ACE = 0x04;
inline constexpr BYTE INHERIT_ONLY_ACE = 0x08;
inline constexpr BYTE INHERITED_ACE = 0x10;
inline constexpr BYTE VALID_INHERIT_FLAGS = 0x1F;
// An audit entry's flags: it audits successful or failed uses of its rights.
inline constexpr BYTE SUCCESSFUL_ACCESS_ACE_FLAG = 0x40;
inline constexpr BYTE FAILED_ACCESS_ACE_FLAG = 0x80;

// An empty ACL in aclBytes (a multiple of 4, at least sizeof(ACL)).
BOOL InitializeAcl(PACL acl, DWORD aclBytes, DWORD revision);
// Append one ACE after the existing ones; ERROR_ALLOTTED_SPACE_EXCEEDED when the ACL is full.
BOOL AddAccessAllowedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid);
BOOL AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, ACCESS_MASK mask, PSID sid);
BOOL AddAccessDeniedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid);
BOOL AddAccessDeniedAceEx(PACL acl, DWORD revision, DWORD flags, ACCESS_MASK mask, PSID sid);
// An audit entry (SYSTEM_AUDIT_ACE_TYPE, laid out as ACCESS_ALLOWED_ACE) of the rights' successes, failures
// or both; at least one of the two.
BOOL AddAuditAccessAceEx(PACL acl, DWORD revision, DWORD flags, ACCESS_MASK mask, PSID sid, BOOL auditSuccess,
                         BOOL auditFailure);
BOOL GetAce(PACL acl, DWORD index, LPVOID* ace);

// Building an ACL from explicit entries.

enum ACCESS_MODE {
    NOT_USED_ACCESS = 0,
    GRANT_ACCESS,
    SET_ACCESS,
    DENY_ACCESS,
    REVOKE_ACCESS,
    SET_AUDIT_SUCCESS,
    SET_AUDIT_FAILURE
};
enum MULTIPLE_TRUSTEE_OPERATION { NO_MULTIPLE_TRUSTEE, TRUSTEE_IS_IMPERSONATE };
enum TRUSTEE_FORM {
    TRUSTEE_IS_SID,
    TRUSTEE_IS_NAME,
    TRUSTEE_BAD_FORM,
    TRUSTEE_IS_OBJECTS_AND_SID,
    TRUSTEE_IS_OBJECTS_AND_NAME
};
enum TRUSTEE_TYPE {
    TRUSTEE_IS_UNKNOWN,
    TRUSTEE_IS_USER,
    TRUSTEE_IS_GROUP,
    TRUSTEE_IS_DOMAIN,
    TRUSTEE_IS_ALIAS,
    TRUSTEE_IS_WELL_KNOWN_GROUP,
    TRUSTEE_IS_DELETED,
    TRUSTEE_IS_INVALID,
    TRUSTEE_IS_COMPUTER
};

struct TRUSTEE_W {
    TRUSTEE_W* pMultipleTrustee;
    MULTIPLE_TRUSTEE_OPERATION MultipleTrusteeOperation;
    TRUSTEE_FORM TrusteeForm;
    TRUSTEE_TYPE TrusteeType;
    LPWSTR ptstrName; // the account name, or the PSID for TRUSTEE_IS_SID
};
using PTRUSTEE_W = TRUSTEE_W*;

struct EXPLICIT_ACCESS_W {
    DWORD grfAccessPermissions;
    ACCESS_MODE grfAccessMode;
    DWORD grfInheritance;
    TRUSTEE_W Trustee;
};
using PEXPLICIT_ACCESS_W = EXPLICIT_ACCESS_W*;

inline constexpr DWORD NO_INHERITANCE = 0x0;
inline constexpr DWORD SUB_OBJECTS_ONLY_INHERIT = 0x1;
inline constexpr DWORD SUB_CONTAINERS_ONLY_INHERIT = 0x2;
inline constexpr DWORD SUB_CONTAINERS_AND_OBJECTS_INHERIT = 0x3;
inline constexpr DWORD INHERIT_NO_PROPAGATE = 0x4;
inline constexpr DWORD INHERIT_ONLY = 0x8;

// Merges the entries into a copy of oldAcl (which may be null) and returns the new ACL, in canonical order
// (explicit denials, explicit grants, then inherited entries as they were), in a LocalAlloc block.
// GRANT_ACCESS adds rights to the trustee's grant, SET_ACCESS replaces every explicit entry of the trustee,
// DENY_ACCESS adds rights to its denial, REVOKE_ACCESS removes its grants. Trustees by SID or by name (as
// LookupAccountNameW, except that a name that is both a Unix user and a Unix group is the group when the
// trustee's type is a group or alias). Returns a Win32 code.
DWORD SetEntriesInAclW(ULONG count, EXPLICIT_ACCESS_W* entries, PACL oldAcl, PACL* newAcl);

// Security descriptors.

using SECURITY_DESCRIPTOR_CONTROL = WORD;
using PSECURITY_DESCRIPTOR = void*;
using SECURITY_INFORMATION = DWORD;

// The absolute form, whose parts are pointers. The self-relative form is the 20-byte header below
// followed by its parts, found by offsets from the start.
struct SECURITY_DESCRIPTOR {
    BYTE Revision;
    BYTE Sbz1;
    SECURITY_DESCRIPTOR_CONTROL Control;
    PSID Owner;
    PSID Group;
    PACL Sacl;
    PACL Dacl;
};
struct SECURITY_DESCRIPTOR_RELATIVE {
    BYTE Revision;
    BYTE Sbz1;
    SECURITY_DESCRIPTOR_CONTROL Control;
    DWORD Owner;
    DWORD Group;
    DWORD Sacl;
    DWORD Dacl;
};
static_assert(sizeof(SECURITY_DESCRIPTOR_RELATIVE) == 20);

inline constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;
inline constexpr DWORD SECURITY_DESCRIPTOR_MIN_LENGTH = sizeof(SECURITY_DESCRIPTOR);

inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_OWNER_DEFAULTED = 0x0001;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_GROUP_DEFAULTED = 0x0002;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_PRESENT = 0x0004;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_DEFAULTED = 0x0008;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_SACL_PRESENT = 0x0010;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_SACL_DEFAULTED = 0x0020;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_AUTO_INHERIT_REQ = 0x0100;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_SACL_AUTO_INHERIT_REQ = 0x0200;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_AUTO_INHERITED = 0x0400;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_SACL_AUTO_INHERITED = 0x0800;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_PROTECTED = 0x1000;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_SACL_PROTECTED = 0x2000;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_SELF_RELATIVE = 0x8000;

inline constexpr SECURITY_INFORMATION OWNER_SECURITY_INFORMATION = 0x00000001;
inline constexpr SECURITY_INFORMATION GROUP_SECURITY_INFORMATION = 0x00000002;
inline constexpr SECURITY_INFORMATION DACL_SECURITY_INFORMATION = 0x00000004;
inline constexpr SECURITY_INFORMATION SACL_SECURITY_INFORMATION = 0x00000008;

// An absolute descriptor with nothing in it.
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, DWORD revision);
// The setters take absolute descriptors only; the descriptor keeps the pointers, not copies.
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL dacl, BOOL defaulted);
BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, LPBOOL present, PACL* dacl, LPBOOL defaulted);
BOOL SetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL sacl, BOOL defaulted);
BOOL GetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR sd, LPBOOL present, PACL* sacl, LPBOOL defaulted);
BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID owner, BOOL defaulted);
BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID* owner, LPBOOL defaulted);
BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR sd, PSID group, BOOL defaulted);
BOOL GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR sd, PSID* group, LPBOOL defaulted);
// Writes the self-relative form of an absolute descriptor; ERROR_INSUFFICIENT_BUFFER with *bufferBytes set
// to the size needed when the buffer is short, ERROR_BAD_DESCRIPTOR_FORMAT for a self-relative input.
BOOL MakeSelfRelativeSD(PSECURITY_DESCRIPTOR absolute, PSECURITY_DESCRIPTOR selfRelative,
                        LPDWORD bufferBytes);
// The size of the descriptor's self-relative form (for a self-relative one, the bytes it spans); 0 when
// the descriptor is not valid.
DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR sd);
// Checks the structure of either form. A self-relative descriptor is outside input: no offset or size in it
// is trusted, and when it lies in a process-heap block (where stored descriptors are read into) nothing
// beyond that block is read.
BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR sd);

// Tokens. A token handle is closed with CloseHandle.

enum TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
    TokenGroups,
    TokenPrivileges,
    TokenOwner,
    TokenPrimaryGroup,
    TokenDefaultDacl,
    TokenSource,
    TokenType,
    TokenImpersonationLevel,
    TokenStatistics
};
enum SECURITY_IMPERSONATION_LEVEL {
    SecurityAnonymous,
    SecurityIdentification,
    SecurityImpersonation,
    SecurityDelegation
};

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};
struct TOKEN_USER {
    SID_AND_ATTRIBUTES User;
};
struct TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1]; // GroupCount entries
};
using PTOKEN_USER = TOKEN_USER*;
using PTOKEN_GROUPS = TOKEN_GROUPS*;

inline constexpr DWORD SE_GROUP_MANDATORY = 0x00000001;
inline constexpr DWORD SE_GROUP_ENABLED_BY_DEFAULT = 0x00000002;
inline constexpr DWORD SE_GROUP_ENABLED = 0x00000004;

inline constexpr ACCESS_MASK TOKEN_ASSIGN_PRIMARY = 0x0001;
inline constexpr ACCESS_MASK TOKEN_DUPLICATE = 0x0002;
inline constexpr ACCESS_MASK TOKEN_IMPERSONATE = 0x0004;
inline constexpr ACCESS_MASK TOKEN_QUERY = 0x0008;
inline constexpr ACCESS_MASK TOKEN_QUERY_SOURCE = 0x0010;
inline constexpr ACCESS_MASK TOKEN_ADJUST_PRIVILEGES = 0x0020;
inline constexpr ACCESS_MASK TOKEN_ADJUST_GROUPS = 0x0040;
inline constexpr ACCESS_MASK TOKEN_ADJUST_DEFAULT = 0x0080;
inline constexpr ACCESS_MASK TOKEN_ADJUST_SESSIONID = 0x0100;
inline constexpr ACCESS_MASK TOKEN_READ = STANDARD_RIGHTS_READ | TOKEN_QUERY;
inline constexpr ACCESS_MASK TOKEN_WRITE =
    STANDARD_RIGHTS_WRITE | TOKEN_ADJUST_PRIVILEGES | TOKEN_ADJUST_GROUPS | TOKEN_ADJUST_DEFAULT;
inline constexpr ACCESS_MASK TOKEN_EXECUTE = STANDARD_RIGHTS_EXECUTE;
inline constexpr ACCESS_MASK TOKEN_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | 0x01FF;

// The process is the pseudo handle (HANDLE)-1 and the thread the pseudo handle (HANDLE)-2, as
// GetCurrentProcess and GetCurrentThread return them; other handles fail with ERROR_INVALID_HANDLE.
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
// The token of the user the thread impersonates; ERROR_NO_TOKEN when it impersonates nobody.
BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, HANDLE* token);
// TokenUser and TokenGroups: the structure followed by the SIDs it points to. A short buffer fails with
// ERROR_INSUFFICIENT_BUFFER and *returnBytes set to the size needed. Needs TOKEN_QUERY.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info, DWORD infoBytes,
                         PDWORD returnBytes);
// The thread impersonates the process's own user until RevertToSelf.
BOOL ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL level);
BOOL RevertToSelf();

// The calling client of a remote call served on this thread (set by the remoting layer). Without one, as
// for a call from inside the process, both fail with RPC_E_CALL_COMPLETE.
HRESULT CoImpersonateClient();
HRESULT CoRevertToSelf();

// The access check.

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};
struct PRIVILEGE_SET {
    DWORD PrivilegeCount;
    DWORD Control;
    LUID_AND_ATTRIBUTES Privilege[1];
};
using PPRIVILEGE_SET = PRIVILEGE_SET*;

// Walks the DACL in order against the user and groups of an impersonation token (opened with
// TOKEN_QUERY): a denial of a still-wanted right before its grant denies; a null DACL grants everything, an
// empty one nothing; the owner always has READ_CONTROL and WRITE_DAC; MAXIMUM_ALLOWED asks for all that is
// granted; ACCESS_SYSTEM_SECURITY is for administrators. The desired mask must not hold generic rights
// (MapGenericMask); generic rights in the ACEs are mapped. TRUE when the check ran: *accessStatus tells
// the outcome (with the last error ERROR_ACCESS_DENIED, or ERROR_PRIVILEGE_NOT_HELD, when it is FALSE).
BOOL AccessCheck(PSECURITY_DESCRIPTOR sd, HANDLE clientToken, DWORD desiredAccess,
                 const GENERIC_MAPPING* mapping, PPRIVILEGE_SET privilegeSet, LPDWORD privilegeSetBytes,
                 LPDWORD grantedAccess, LPBOOL accessStatus);

// Private object security. Object descriptors are self-relative blocks of the process heap.

// A new object descriptor: owner and group from the creator descriptor, else the token's user and primary
// group; the creator's DACL and SACL, else a DACL that gives the token's user all rights; generic rights
// mapped. Inheritance from a parent descriptor is not supported (ERROR_NOT_SUPPORTED).
BOOL CreatePrivateObjectSecurity(PSECURITY_DESCRIPTOR parent, PSECURITY_DESCRIPTOR creator,
                                 PSECURITY_DESCRIPTOR* newDescriptor, BOOL isDirectoryObject, HANDLE token,
                                 const GENERIC_MAPPING* mapping);
// The parts named by info, self-relative, into the caller's buffer; ERROR_INSUFFICIENT_BUFFER with
// *returnBytes set when it is short.
BOOL GetPrivateObjectSecurity(PSECURITY_DESCRIPTOR objectDescriptor, SECURITY_INFORMATION info,
                              PSECURITY_DESCRIPTOR result, DWORD resultBytes, PDWORD returnBytes);
// Replaces the parts named by info with those of the modification descriptor; *objectDescriptor (a
// process-heap block) is freed and replaced by a new block. A new owner must be a SID of the token.
BOOL SetPrivateObjectSecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR modification,
                              PSECURITY_DESCRIPTOR* objectDescriptor, const GENERIC_MAPPING* mapping,
                              HANDLE token);
BOOL DestroyPrivateObjectSecurity(PSECURITY_DESCRIPTOR* objectDescriptor);

// Account names.

enum SID_NAME_USE {
    SidTypeUser = 1,
    SidTypeGroup,
    SidTypeDomain,
    SidTypeAlias,
    SidTypeWellKnownGroup,
    SidTypeDeletedAccount,
    SidTypeInvalid,
    SidTypeUnknown,
    SidTypeComputer,
    SidTypeLabel
};
using PSID_NAME_USE = SID_NAME_USE*;

// The local machine only (systemName null, empty or the machine's name). Unix users and groups come with
// the machine's name as domain, Administrators with "BUILTIN", Everyone with none. Counts are characters;
// on success they exclude the terminator; ERROR_INSUFFICIENT_BUFFER sets both to the sizes needed
// (terminator included). ERROR_NONE_MAPPED for a SID without an account.
BOOL LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameChars, LPWSTR domain,
                       LPDWORD domainChars, PSID_NAME_USE use);
// "name" or "domain\name"; a Unix user comes before a Unix group of the same name. *sidBytes in bytes,
// *domainChars in characters, with the same size rules.
BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidBytes, LPWSTR domain,
                        LPDWORD domainChars, PSID_NAME_USE use);
