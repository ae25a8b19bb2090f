// Folder and archive names of a game install, built the same way for Windows and POSIX folders.

/** The name with every UTF-16 code unit outside [A-Za-z0-9_-] replaced by "_" (length kept). */
export function safeName(name: string): string {
  let out = ''
  for (let i = 0; i < name.length; i++) {
    const unit = name.charCodeAt(i)
    const keep =
      (unit >= 0x30 && unit <= 0x39) ||
      (unit >= 0x41 && unit <= 0x5a) ||
      (unit >= 0x61 && unit <= 0x7a) ||
      unit === 0x2d ||
      unit === 0x5f
    out += keep ? name[i] : '_'
  }
  return out
}

/** "\" when the folder is written with backslashes anywhere, else "/". */
export function separatorOf(folder: string): string {
  return folder.includes('\\') ? '\\' : '/'
}

/** The folder and a child name, with one separator between them. */
export function joinPath(folder: string, child: string): string {
  const sep = separatorOf(folder)
  return folder.endsWith(sep) ? folder + child : folder + sep + child
}

function trimSeparators(path: string): string {
  return path.replace(/[\\/]+$/, '')
}

/**
 * The folder name of a game below the install folder. A name that cleans to nothing, or whose
 * cleaned form is already the folder of another installed game, gets the game's id appended, so
 * that every game has a folder of its own and an uninstall never deletes another game's files.
 */
export function gameFolderName(
  name: string,
  uuid: string,
  installPath: string,
  otherInstalledPaths: readonly string[] = [],
): string {
  const cleaned = safeName(name)
  const taken = new Set(otherInstalledPaths.map(trimSeparators))
  if (cleaned !== '' && !taken.has(trimSeparators(joinPath(installPath, cleaned)))) return cleaned
  const suffix = safeName(uuid) || 'jeu'
  const base = cleaned === '' ? suffix : `${cleaned}_${suffix}`
  let candidate = base
  for (let n = 2; taken.has(trimSeparators(joinPath(installPath, candidate))); n++) candidate = `${base}_${n}`
  return candidate
}

/**
 * The archive file name: the text after the last "/" or "\" of the URL, query and fragment kept;
 * a name that would not be a file of its own ("", ".", "..") becomes "<folder name>.tar.zst".
 */
export function archiveName(url: string, folderName: string): string {
  const cut = Math.max(url.lastIndexOf('/'), url.lastIndexOf('\\'))
  const tail = url.slice(cut + 1)
  return tail === '' || tail === '.' || tail === '..' ? `${folderName}.tar.zst` : tail
}
