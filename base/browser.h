// Links opened in the default browser: only http and https addresses, and never through a shell.
#ifndef NAUTIVA_BASE_BROWSER_H
#define NAUTIVA_BASE_BROWSER_H

// 0 when url may be opened: "http://" or "https://" (any letter case), then a host of at least one
// character, and no space, control character or DEL anywhere. RC_BAD_ARGUMENT for null; RC_UNSUPPORTED for any other
// scheme (file:, javascript:, a bare path ...); RC_MALFORMED for an empty host or a forbidden character.
int BrowserUrlCheck(const char *url);

// site with its trailing slashes dropped, then path, as a new heap text (the caller frees it);
// null for a null argument or when memory runs out.
char *BrowserJoin(const char *site, const char *path);

// Opens url in the default browser: after BrowserUrlCheck, "xdg-open" (found on PATH) is started
// with url as its one argument; no shell ever sees the address. The child is reaped by a detached
// thread. 0 when started; the check's code for a refused address (logged, nothing started); RC_FILE
// when the opener cannot be started (logged).
int BrowserOpen(const char *url);

#endif
