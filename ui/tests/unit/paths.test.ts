import { describe, expect, it } from 'vitest'
import { archiveName, gameFolderName, joinPath, safeName } from '@/lib/paths'

describe('safeName', () => {
  it.each([
    ['Test Game', 'Test_Game'],
    ['Vol-Libre 2: Épisode', 'Vol-Libre_2___pisode'],
    ['Jeu 🎮', 'Jeu___'],
    ['a_b-C9', 'a_b-C9'],
    ['../..', '_____'],
    ['', ''],
  ])('%j -> %j', (name, expected) => {
    expect(safeName(name)).toBe(expected)
  })
})

describe('game folder', () => {
  it.each([
    ['C:\\Jeux', 'C:\\Jeux\\Test_Game'],
    ['C:\\Jeux\\', 'C:\\Jeux\\Test_Game'],
    ['D:/Jeux', 'D:/Jeux/Test_Game'],
    ['D:/Jeux/', 'D:/Jeux/Test_Game'],
    ['/home/u/Jeux', '/home/u/Jeux/Test_Game'],
    ['C:/mixed\\Jeux', 'C:/mixed\\Jeux\\Test_Game'],
  ])('install folder %j -> %j', (installPath, expected) => {
    expect(joinPath(installPath, gameFolderName('Test Game', 'u1', installPath))).toBe(expected)
  })

  it.each([
    ['a name that cleans to nothing uses the id', '', [], 'abc-123'],
    ['a clash with another installed game adds the id', 'Test Game', ['/J/Test_Game'], 'Test_Game_abc-123'],
    ['the clash test ignores a trailing separator', 'Test Game', ['/J/Test_Game/'], 'Test_Game_abc-123'],
    ['no clash keeps the cleaned name', 'Test Game', ['/J/Other'], 'Test_Game'],
    ['a taken fallback gets a counter', 'Test Game', ['/J/Test_Game', '/J/Test_Game_abc-123'], 'Test_Game_abc-123_2'],
  ])('%s', (_label, name, others, expected) => {
    const folder = gameFolderName(name, 'abc-123', '/J', others)
    expect(folder).toBe(expected)
    expect(folder).not.toBe('')
  })
})

describe('archive name', () => {
  it.each([
    ['https://h/x/b.tar.zst', 'b.tar.zst'],
    ['https://h/x/b.tar.zst?k=1', 'b.tar.zst?k=1'],
    ['https://h/x/b.tar.zst#frag', 'b.tar.zst#frag'],
    ['https://h/x/', 'Test_Game.tar.zst'],
    ['https://h/x/.', 'Test_Game.tar.zst'],
    ['https://h/x/..', 'Test_Game.tar.zst'],
    ['https://h/x\\evil.tar.zst', 'evil.tar.zst'],
    ['https://h/get?path=/a/b.tar.zst', 'b.tar.zst'],
  ])('%j -> %j', (url, expected) => {
    expect(archiveName(url, 'Test_Game')).toBe(expected)
  })

  it('always lies directly in the install folder', () => {
    expect(joinPath('C:\\Jeux', archiveName('https://h/a/..', 'G'))).toBe('C:\\Jeux\\G.tar.zst')
  })
})
