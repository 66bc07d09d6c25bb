/* The static front's start-up and exit code (.init, .fini) and the stubs
   through which it calls the C library's processor-chosen functions (.iplt)
   go before its code, beside the resolvers that the link order puts first,
   instead of after megabytes of code: every start runs them, and the kernel
   maps a program's code in 64 KB blocks around each page first run.
   Added to the linker's own layout, which stays as it is otherwise. */
SECTIONS
{
  .init : { KEEP (*(SORT_NONE(.init))) }
  .fini : { KEEP (*(SORT_NONE(.fini))) }
  .iplt : { *(.iplt) }
} INSERT BEFORE .text;
