// Dates as the document editor writes them: into the text for the reader, and into comments and
// tracked changes for the file. A module of its own, below the commands that use them.

/** A date as Vietnamese documents write it: "ngày 5 tháng 3 năm 2026". */
export const vietnameseDate = (d) => `ngày ${d.getDate()} tháng ${d.getMonth() + 1} năm ${d.getFullYear()}`;

/** A date in ISO form without fractional seconds. */
export const isoNow = (d = new Date()) => d.toISOString().replace(/\.\d+Z$/, 'Z');
