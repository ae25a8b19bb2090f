import { joinPath, safeName } from './paths'

/** One archive path held by an install until its download and extraction have ended. */
export interface ArchiveClaim {
  readonly path: string
  /** Frees the path; later calls do nothing. */
  release(): void
}

/** What an install needs of the page's archive paths. */
export interface ArchivePaths {
  claim(folder: string, fileName: string, gameId: string): ArchiveClaim
}

/**
 * The archive files that installs started from this page are writing or extracting. Two games
 * whose addresses end in the same file name would otherwise share one archive, and the second
 * download would truncate the file the first is still writing or extracting.
 */
export class ArchiveClaims implements ArchivePaths {
  private readonly inUse = new Set<string>()

  /**
   * The plain path (folder + file name) when no install holds it; otherwise the file name with
   * the game's id in front ("<id>-game.tar.zst", then "<id>-2-game.tar.zst", ...), in the same
   * folder so that the file stays recognisable.
   */
  claim(folder: string, fileName: string, gameId: string): ArchiveClaim {
    const tag = safeName(gameId) || 'jeu'
    let path = joinPath(folder, fileName)
    for (let n = 1; this.inUse.has(path); n++) path = joinPath(folder, `${n === 1 ? tag : `${tag}-${n}`}-${fileName}`)
    this.inUse.add(path)
    let held = true
    return {
      path,
      release: () => {
        if (held) this.inUse.delete(path)
        held = false
      },
    }
  }
}
