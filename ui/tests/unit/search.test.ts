import { describe, expect, it } from 'vitest'
import { visibleGameIds } from '@/lib/search'
import type { Game } from '@/services/catalogue'

const game = (uuid: string, name: string): Game => ({ uuid, name, imageUrl: '', downloadUrl: '', isPCloudGame: false })
const games = [game('1', 'Alpha abc'), game('2', 'xABCy'), game('3', 'Beta'), game('4', 'a b')]

describe('search filter', () => {
  it.each([
    ['', ['1', '2', '3', '4']],
    ['   ', ['1', '2', '3', '4']],
    ['ABC', ['1', '2']],
    ['beta', ['3']],
    [' abc', ['1']],
    [' b', ['4']],
    ['zzz', []],
  ])('%j shows %j', (search, expected) => {
    expect(visibleGameIds(games, search)).toEqual(expected)
  })
})
