// The file name rules of the chart view export: the extension the chosen filter adds, and when to ask
// before replacing a file.
#ifndef NAUTIVA_UIRULES_EXPORTNAME_H
#define NAUTIVA_UIRULES_EXPORTNAME_H

#define EXPORT_FILTER_PDF 0  // "PDF Document (*.pdf)"
#define EXPORT_FILTER_PNG 1  // "PNG Image (*.png)"

// The path to write for a chosen path and filter. A path that ends with an offered type's extension
// (".pdf", ".png", any letter case) is kept and exported as that type (".png" kind 0, ".pdf" kind 2),
// whatever the filter; otherwise the filter's extension is appended. *appended is set to 1 when the
// extension was added. Returns a
// malloc'd string the caller frees; null for a null or empty path or when out of memory.
char *ExportPathFor(const char *chosen, int filter, int *kind, int *appended);

// 1 when the user must be asked before the export replaces a file: the extension was appended (the
// file dialog asked only about the chosen name) and a file of the final name exists.
int ExportAskOverwrite(int appended, int finalExists);

#endif
